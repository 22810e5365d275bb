/*
 * Declares the image-processing control that a camera session owns as its parent; its overrides
 * form one refusal, so support for a parameter would have to be added to the two queries, the
 * getter and the setter together.
 */
#pragma once

#include <QCameraImageProcessingControl>

class BaslerCameraSession;

// The camera keeps no image-processing parameters: every one is refused.
class BaslerImageProcessingControl : public QCameraImageProcessingControl
{
    Q_OBJECT

public:
    explicit BaslerImageProcessingControl(BaslerCameraSession* session);

    bool isParameterSupported(ProcessingParameter parameter) const override;
    bool isParameterValueSupported(ProcessingParameter parameter, const QVariant& value) const override;
    QVariant parameter(ProcessingParameter parameter) const override;
    void setParameter(ProcessingParameter parameter, const QVariant& value) override;

private:
    BaslerCameraSession* session;
};
