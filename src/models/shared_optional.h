#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <utility>

// An optional value kept on the heap and shared by the copies of its owner until
// one of them changes it (copy on write). Used for the large parts of a message that
// most messages lack: a message without one costs a pointer, and copying a message
// copies no part. Reads like std::optional (bool test, *, ->, value, value_or,
// reset, emplace, conversion to std::optional); the non-const accessors give the
// owner its own copy first when it shares one.
template <typename T>
class SharedOptional
{
public:
    using value_type = T;

    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(const T& value) : m_value(std::make_shared<T>(value)) {}
    SharedOptional(T&& value) : m_value(std::make_shared<T>(std::move(value))) {}
    SharedOptional(const std::optional<T>& value)
    {
        if (value) m_value = std::make_shared<T>(*value);
    }
    SharedOptional(std::optional<T>&& value)
    {
        if (value) m_value = std::make_shared<T>(std::move(*value));
    }

    SharedOptional& operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }

    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    T& operator*() { return *mutableValue(); }
    T* operator->() { return mutableValue(); }

    const T& value() const
    {
        if (!m_value) throw std::bad_optional_access();
        return *m_value;
    }
    T& value()
    {
        if (!m_value) throw std::bad_optional_access();
        return *mutableValue();
    }
    template <typename U>
    T value_or(U&& fallback) const
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() { m_value.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args)
    {
        m_value = std::make_shared<T>(std::forward<Args>(args)...);
        return *m_value;
    }

    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.m_value; }
    friend bool operator==(const SharedOptional& a, const SharedOptional& b) requires std::equality_comparable<T>
    {
        if (a.m_value == b.m_value) return true;
        if (!a.m_value || !b.m_value) return false;
        return *a.m_value == *b.m_value;
    }

private:
    T* mutableValue()
    {
        if (m_value && m_value.use_count() > 1) m_value = std::make_shared<T>(*m_value);
        return m_value.get();
    }

    std::shared_ptr<T> m_value;
};
