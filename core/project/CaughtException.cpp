/*
 * Gets the text of the exception being handled by rethrowing it and catching it by type, and can
 * log it behind a caller's context.
 */
#include "CaughtException.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace sorel {

QString caughtExceptionText()
{
    const std::exception_ptr caught = std::current_exception();
    if (!caught)
        return QString();
    try {
        // An exception_ptr cannot be inspected directly; rethrowing lets the handlers choose by
        // type.
        std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (const char* text) {
        return QString::fromLatin1(text);
    } catch (...) {
    }
    return QString();
}

void warnCaughtException(const QLoggingCategory& (*category)(), const QString& context)
{
    const QString text = caughtExceptionText();
    if (!text.isEmpty())
        qCWarning(category).noquote() << QStringLiteral("%1: %2").arg(context, text);
}

} // namespace sorel
