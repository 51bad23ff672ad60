#pragma once
// One numbered value of a setting with a fixed set of values.
#include <QString>

namespace GovaConfig {

class Choice {
public:
    Choice(int number, const QString& text, bool anonymous = false)
        : m_number(number), m_text(text), m_anonymous(anonymous) {}
    virtual ~Choice() = default;

    int number() const { return m_number; }
    QString text() const { return m_text; }
    // The choice a boolean ("truefalse") item receives at registration.
    bool isAnonymous() const { return m_anonymous; }

private:
    int m_number;
    QString m_text;
    bool m_anonymous;
};

} // namespace GovaConfig
