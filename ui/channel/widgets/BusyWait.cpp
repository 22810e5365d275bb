#include "ui/channel/widgets/BusyWait.h"

#include "ui/view3d/widgets/LongWork.h"

namespace busywait {

namespace {

// Only work that takes longer than this shows the busy dialog.
constexpr int kBusyDelayMs = 500;

} // namespace

bool wait(const QFuture<void>& future, QWidget* parent, const QString& title, const QString& label,
    Qt::WindowModality modality)
{
    return longwork::wait(future, longwork::Dialog { parent, title, label, modality, kBusyDelayMs });
}

} // namespace busywait
