// features
