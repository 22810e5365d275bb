#pragma once

#include <QFuture>
#include <QString>
#include <QtConcurrent>
#include <Qt>

#include <functional>
#include <optional>

class QWidget;

namespace busywait {

// Waits in a local event loop until `future` has finished, while a busy dialog with Cancel (title, label,
// of the given modality over `parent`) shows once the wait has taken half a second. False when the
// operator cancelled (or the application quit or `parent` closed meanwhile): the work cannot be
// interrupted, so it runs on and the caller drops its result.
bool wait(const QFuture<void>& future, QWidget* parent, const QString& title, const QString& label,
    Qt::WindowModality modality);

// `work` on the global pool behind the busy dialog above; none when cancelled.
template <typename T>
std::optional<T> run(QWidget* parent, const QString& title, const QString& label, Qt::WindowModality modality,
    std::function<T()> work)
{
    QFuture<T> future = QtConcurrent::run(std::move(work));
    if (!wait(QFuture<void>(future), parent, title, label, modality))
        return std::nullopt;
    return future.result();
}

} // namespace busywait
