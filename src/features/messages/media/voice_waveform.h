#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The 64 bars of a voice message, sampled straight from the file's bytes
// without decoding: every 8th byte of each chunk after the first 1024 bytes,
// read as an unsigned sample around 128. Each bar lies in 0.12 .. 1.
QList<double> computeVoiceWaveform(const QByteArray& bytes);

// "mm:ss" of whole seconds clamped to 0 .. 99999 (minutes are not wrapped).
QString formatVoiceSeconds(qint64 milliseconds);

// The drawn height of a bar in logical pixels: louder bars are taller (5 .. 20).
double voiceBarHeight(double bar);

// The bar width for n bars in a row of width w with 1-px gaps, 1.5 .. 3.2.
double voiceBarWidth(double width, int count);

// The seek ratio of a pointer x in a waveform of width w, 0 .. 1.
double voiceSeekRatio(double x, double width);
