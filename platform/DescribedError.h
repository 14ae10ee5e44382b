#pragma once

#include <QString>

#include <exception>

// An error whose description is shown to the user as it stands.
class DescribedError : public std::exception {
public:
    explicit DescribedError(QString description)
        : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// The user-facing text of any failure: a DescribedError's description, else what() as UTF-8.
QString describeError(const std::exception& error);
QString describeError(const std::exception_ptr& error);
