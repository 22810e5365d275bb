#pragma once

class QLoggingCategory;
class QString;

namespace sorel {

// For a catch (...) block: the text of the exception it is handling, from a std::exception or a thrown
// C string; empty for any other exception, and outside a catch block.
QString caughtExceptionText();

// For a catch (...) block: warns "context: text" in `category` (lcWorkflow, lcUi, ...) when the exception
// it is handling has a text; any other exception is left to the block's own message.
void warnCaughtException(const QLoggingCategory& (*category)(), const QString& context);

} // namespace sorel
