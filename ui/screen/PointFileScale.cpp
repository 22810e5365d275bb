/*
 * Fills a decimal number request with the translated texts, the preset and the allowed range, and
 * passes on the prompt's answer unchanged, so an empty result must not be taken as 0.
 */
#include "ui/screen/PointFileScale.h"

#include "core/project/UserPrompt.h"

#include <QCoreApplication>

std::optional<double> askPointFileScale(const char* context, double preset, QWidget* parent)
{
    UserPrompt::NumberRequest request;
    request.kind = UserPrompt::NumberRequest::Kind::Decimal;
    request.title = QCoreApplication::translate(context, "Scale");
    request.label = QCoreApplication::translate(context, "Scale: ");
    request.value = preset;
    request.minimum = 0.0;
    request.maximum = 2147583647.0;
    request.decimals = 3;
    request.parent = parent;
    return UserPrompt::askNumber(request);
}
