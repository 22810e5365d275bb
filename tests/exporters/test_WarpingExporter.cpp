#include "exporters/general/WarpingExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/Mapping.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/CredentialStore.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/Preview3dExporter.h"
#include "exporters/general/widgets/WarpingExportEditor.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

namespace {

// Keeps the last picture it was handed besides the call list.
class PictureOutput : public RecordingProjector
{
public:
    using RecordingProjector::RecordingProjector;
    void sendImage(QImage picture) override
    {
        RecordingProjector::sendImage(picture);
        last = picture;
    }
    QImage last;
};

class WarpingPreview : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
        CredentialStore::setKeychainEnabled(false);
        createProject(project);
        project.autoUniformity = false;
        for (int i = 0; i < 2; ++i)
            project.addChannel(64 + 16 * i, 40);
        warps[0] = std::make_shared<MatrixWarp>(
            (Eigen::Matrix3d() << 1.2, 0.1, -0.1, 0.05, 1.1, -0.05, 0.0, 0.0, 1.0).finished());
        warps[1] = std::make_shared<MatrixWarp>(
            (Eigen::Matrix3d() << 0.5, 0.0, 0.25, 0.0, 0.5, 0.25, 0.1, 0.0, 1.0).finished());
        project.imageWarpsValid = true;
        for (const auto& [num, f] : warps) {
            project.transformationsProjToImg[num] = f;
            project.transformationsImgToProj[num] = std::make_shared<MatrixWarp>(f->H.inverse());
        }
        // A smooth, bright source, periodic across both edges: OpenCV's bilinear weights come in
        // 1/32 steps, which dark or steep content would magnify past an 8-bit step.
        QImage source(50, 30, QImage::Format_ARGB32);
        const double tau = 6.283185307179586;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y,
                    qRgb(int(175 + 70 * std::sin(tau * x / 50)), int(175 + 70 * std::cos(tau * y / 30)),
                        int(175 + 70 * std::sin(tau * (x / 50.0 + y / 30.0)))));
        sourcePath = QDir(parent).filePath("source.png");
        ASSERT_TRUE(source.save(sourcePath));
    }

    void TearDown() override
    {
        CredentialStore::setKeychainEnabled(true);
        ProjectTest::TearDown();
    }

    std::map<int, std::shared_ptr<PictureOutput>> outputs;
    ScopedCreator creator { RemoteProjectorFactory::OutputClass::OscSingle,
        [this](const RemoteProjectorFactory::Resolution& r) {
            auto output = std::make_shared<PictureOutput>(r.width, r.height);
            outputs[r.num] = output;
            return output;
        } };
    SorelProject project;
    std::map<int, std::shared_ptr<MatrixWarp>> warps;
    QString sourcePath;
};

// The independent reading of the warp: the source decoded to linear floats (gamma 2.2), cv::remap
// (bilinear) through the same function at the pixel centres, encoded with 1/2.2 and truncated.
cv::Mat remapped(const QImage& sourceImage, const MatrixWarp& f, int width, int height, int borderMode)
{
    const QImage argb = sourceImage.convertToFormat(QImage::Format_ARGB32);
    cv::Mat linear(argb.height(), argb.width(), CV_32FC4);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = argb.pixel(x, y);
            linear.at<cv::Vec4f>(y, x)
                = cv::Vec4f(float(std::pow(qBlue(c) / 255.0, 2.2)), float(std::pow(qGreen(c) / 255.0, 2.2)),
                    float(std::pow(qRed(c) / 255.0, 2.2)), float(std::pow(qAlpha(c) / 255.0, 2.2)));
        }
    cv::Mat mapX(height, width, CV_32FC1), mapY(height, width, CV_32FC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const amath::Avec2<double> q
                = f.perform_ptn(amath::Avec2<double>((x + 0.5) / width, (y + 0.5) / height));
            mapX.at<float>(y, x) = float(q.x * (argb.width() - 1));
            mapY.at<float>(y, x) = float(q.y * (argb.height() - 1));
        }
    cv::Mat out;
    cv::remap(linear, out, mapX, mapY, cv::INTER_LINEAR, borderMode, cv::Scalar(0, 0, 0, 1));
    cv::Mat encoded(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                encoded.at<cv::Vec4b>(y, x)[c] = uchar(std::min(
                    255.0, std::trunc(std::pow(double(out.at<cv::Vec4f>(y, x)[c]), 1 / 2.2) * 255.0)));
    return encoded;
}

// Whether output pixel (x, y) samples the source wholly inside it or wholly outside it: where it
// straddles the edge, OpenCV's coarse weights blend the black border differently.
bool clearOfTheEdge(
    const MatrixWarp& f, int x, int y, int width, int height, int sourceWidth, int sourceHeight)
{
    const amath::Avec2<double> q = f.perform_ptn(amath::Avec2<double>((x + 0.5) / width, (y + 0.5) / height));
    const double u = q.x * (sourceWidth - 1), v = q.y * (sourceHeight - 1);
    const bool inside = u >= 0 && u <= sourceWidth - 1 && v >= 0 && v <= sourceHeight - 1;
    const bool outside = u < -1 || u > sourceWidth || v < -1 || v > sourceHeight;
    return inside || outside;
}

// The largest channel difference between a picture and BGRA bytes over the pixels compared; every
// pixel when wrapped, else those clear of the source edge. count: how many were compared.
int largestDifference(
    const QImage& picture, const cv::Mat& expected, const MatrixWarp& f, bool wrap, int* count)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    *count = 0;
    for (int y = 0; y < expected.rows; ++y)
        for (int x = 0; x < expected.cols; ++x) {
            if (!wrap && !clearOfTheEdge(f, x, y, expected.cols, expected.rows, 50, 30))
                continue;
            ++*count;
            const QRgb c = argb.pixel(x, y);
            const cv::Vec4b e = expected.at<cv::Vec4b>(y, x);
            for (const auto& [got, want] : { std::pair<int, int>(qBlue(c), e[0]), { qGreen(c), e[1] },
                     { qRed(c), e[2] }, { qAlpha(c), e[3] } })
                worst = std::max(worst, std::abs(got - want));
        }
    return worst;
}

} // namespace

TEST_F(WarpingPreview, SettingsDefaultsEditorAndSignals)
{
    WarpingExporter exporter(nullptr, &project, 1);
    EXPECT_EQ(exporter.getDisplayName(), "Preview");
    EXPECT_EQ(exporter.getTypeName(), "Preview");
    EXPECT_EQ(exporter.supportedMappingModes(), 1);
    struct Flag
    {
        const char* key;
        bool (WarpingExporter::*get)() const;
        bool constructed;
    };
    const std::vector<Flag> flags { { "blending", &WarpingExporter::isBlendingEnabled, true },
        { "clipping", &WarpingExporter::isClippingEnabled, true },
        { "upload_enabled", &WarpingExporter::isUploadEnabled, true },
        { "apply_previous_blending", &WarpingExporter::isApplyPreviousBlendingEnabled, false } };
    for (const Flag& f : flags)
        EXPECT_EQ((exporter.*f.get)(), f.constructed) << f.key;
    EXPECT_EQ(exporter.getServerUrl(false), "");
    EXPECT_EQ(exporter.getServerUrl(), exporter.getServerUrlDefault());
    EXPECT_TRUE(exporter.getServerUrlDefault().startsWith("http://"));
    EXPECT_TRUE(exporter.getServerUrlDefault().endsWith(":8080"));
    EXPECT_EQ(exporter.getTargetDirectoryName(), QDir::current().absoluteFilePath("etc/docroot"));

    qtXmlSettings doc;
    setDocument(doc, "<e/>");
    exporter.writeToXML(doc);
    QStringList written;
    for (QDomElement e = doc.current.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        written << e.tagName() + "=" + e.text();
    EXPECT_EQ(written,
        (QStringList { "source_image_name=", "target_directory_name=", "blending=1", "clipping=1",
            "upload_enabled=1", "server_url=", "apply_previous_blending=0" }));
    // Missing flags read as false, unlike a new exporter.
    setDocument(doc, "<e><source_image_name>a.png</source_image_name></e>");
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    exporter.readFromXML(doc);
    EXPECT_EQ(spy.count(), 0);
    for (const Flag& f : flags)
        EXPECT_FALSE((exporter.*f.get)()) << f.key;
    EXPECT_EQ(exporter.getSourceImageName(), "a.png");
    exporter.setBlending(true);
    exporter.setBlending(true);
    exporter.setSourceImageName("a.png");
    EXPECT_EQ(spy.count(), 1) << "one signal per change";

    // The editor shows only the source picture; hidden fields keep the exporter's values.
    std::unique_ptr<QWidget> widget(exporter.getControlWidget());
    auto* editor = dynamic_cast<WarpingExportEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    auto* sourceEdit = editor->findChild<QLineEdit*>("le_sourceImage");
    ASSERT_NE(sourceEdit, nullptr);
    EXPECT_EQ(sourceEdit->text(), "a.png");
    EXPECT_TRUE(editor->findChild<QCheckBox*>("cb_blending")->isHidden());
    EXPECT_TRUE(editor->findChild<QLineEdit*>("le_url")->isHidden());
    EXPECT_FALSE(sourceEdit->isHidden());
    EXPECT_TRUE(editor->findChild<QCheckBox*>("cb_clipping")->isEnabled())
        << "blending on, previous blending off";
    sourceEdit->setText(sourcePath);
    editor->updateExporter();
    EXPECT_EQ(exporter.getSourceImageName(), sourcePath);
    EXPECT_TRUE(exporter.isBlendingEnabled());

    WarpingExporter threeD(nullptr, &project, 2);
    std::unique_ptr<QWidget> label(threeD.getControlWidget());
    ASSERT_NE(qobject_cast<QLabel*>(label.get()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(label.get())->text(), "3D mode not supported.");
    EXPECT_FALSE(threeD.run(&project));
    EXPECT_TRUE(outputs.empty()) << "no output touched";
}

// A URL with a login is stored without its password, which the credential store keeps.
TEST_F(WarpingPreview, ServerPasswordStaysOutOfTheProjectFile)
{
    WarpingExporter exporter(nullptr, &project, 1);
    exporter.setServerUrl("ftp://show:s3cret@192.168.0.9/pictures");
    qtXmlSettings doc;
    setDocument(doc, "<e/>");
    exporter.writeToXML(doc);
    EXPECT_FALSE(doc.document.toString().contains("s3cret"));
    EXPECT_TRUE(doc.document.toString().contains("ftp://show@192.168.0.9/pictures"));
    WarpingExporter reread(nullptr, &project, 1);
    reread.readFromXML(doc);
    EXPECT_EQ(reread.getServerUrl(false), "ftp://show:s3cret@192.168.0.9/pictures");
}

// The warping and the 3D preview of one project keep their servers' passwords apart: saving one
// without a password must not drop the other's.
TEST_F(WarpingPreview, EachPreviewKeepsItsOwnServerPassword)
{
    WarpingExporter warping(nullptr, &project, 1);
    warping.setServerUrl("ftp://show:s3cret@192.168.0.9/pictures");
    Preview3dExporter preview(nullptr, &project, 2);
    preview.setServerUrl("ftp://other@192.168.0.10/models");
    qtXmlSettings warpingDoc, previewDoc;
    setDocument(warpingDoc, "<e/>");
    setDocument(previewDoc, "<e/>");
    warping.writeToXML(warpingDoc);
    preview.writeToXML(previewDoc);
    WarpingExporter reread(nullptr, &project, 1);
    reread.readFromXML(warpingDoc);
    EXPECT_EQ(reread.getServerUrl(false), "ftp://show:s3cret@192.168.0.9/pictures");
    Preview3dExporter rereadPreview(nullptr, &project, 2);
    rereadPreview.readFromXML(previewDoc);
    EXPECT_EQ(rereadPreview.getServerUrl(false), "ftp://other@192.168.0.10/models");
}

// Each projector gets the source warped through its own function in linear light: within 1 LSB of
// cv::remap of linearised floats; a wrapping mapping repeats the source, any other is black outside.
// Then the outputs are cleared, switched to mode 0 and told to show picture 1.
TEST_F(WarpingPreview, PicturesAreTheRemappedSource)
{
    ASSERT_FALSE(project.mappings.empty());
    for (const bool wrap : { false, true }) {
        for (Mapping* mapping : project.mappings)
            mapping->wrapU = wrap;
        WarpingExporter exporter(nullptr, &project, 1);
        exporter.setSourceImageName(sourcePath);
        exporter.setBlending(false);
        ASSERT_TRUE(exporter.run(&project));
        ASSERT_EQ(outputs.size(), 2u);
        for (const auto& [num, output] : outputs) {
            const int width = 64 + 16 * num;
            ASSERT_EQ(output->last.size(), QSize(width, 40));
            EXPECT_EQ(output->last.format(), QImage::Format_ARGB32_Premultiplied);
            const cv::Mat expected = remapped(
                QImage(sourcePath), *warps[num], width, 40, wrap ? cv::BORDER_WRAP : cv::BORDER_CONSTANT);
            int compared = 0;
            EXPECT_LE(largestDifference(output->last, expected, *warps[num], wrap, &compared), 1)
                << num << " wrap " << wrap;
            EXPECT_GT(compared, width * 40 / 2);
            EXPECT_EQ(output->calls,
                (std::vector<std::string> { "sendImage " + std::to_string(width) + " 40", "clear 0 0 0",
                    "switchMode 0", "drawImage 1" }));
            output->calls.clear();
        }
    }

    // Blending multiplies the blend mask into the picture.
    for (Mapping* mapping : project.mappings)
        mapping->wrapU = false;
    WarpingExporter exporter(nullptr, &project, 1);
    exporter.setSourceImageName(sourcePath);
    ASSERT_TRUE(exporter.run(&project));
    const QImage mask = ShadingGeneratorCV::convertToQImage(
        ShadingGeneratorCV::generateBlendingProjector2d(project, 0, 64, 40, 0xFFFF), 0, false);
    const cv::Mat warped = remapped(QImage(sourcePath), *warps[0], 64, 40, cv::BORDER_CONSTANT);
    int worst = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            if (!clearOfTheEdge(*warps[0], x, y, 64, 40, 50, 30))
                continue;
            const QRgb got = outputs[0]->last.pixel(x, y);
            const QRgb m = mask.pixel(x, y);
            const cv::Vec4b w = warped.at<cv::Vec4b>(y, x);
            worst = std::max({ worst, std::abs(qRed(got) - w[2] * qRed(m) / 255),
                std::abs(qGreen(got) - w[1] * qGreen(m) / 255),
                std::abs(qBlue(got) - w[0] * qBlue(m) / 255) });
        }
    EXPECT_LE(worst, 2);
}

// An export reads the projectors' records: one without a record is sent as a new record would send it,
// and none is created.
TEST_F(WarpingPreview, ARunWithoutRecordsCreatesNone)
{
    for (const auto& entry : project.projectorInfos)
        delete entry.second;
    project.projectorInfos.clear();
    project.setModified(false);
    WarpingExporter exporter(nullptr, &project, 1);
    exporter.setSourceImageName(sourcePath);
    exporter.setBlending(false);
    ASSERT_TRUE(exporter.run(&project));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0]->last.size(), QSize(64, 40));
    EXPECT_TRUE(project.projectorInfos.empty());
    EXPECT_FALSE(project.isModified());
}

// Without a picture nothing is sent and no output is cleared or told to show an old picture.
TEST_F(WarpingPreview, NoPictureTouchesNoOutput)
{
    for (const QString& name : { QString(), QDir(parent).filePath("missing.png") }) {
        WarpingExporter exporter(nullptr, &project, 1);
        exporter.setSourceImageName(name);
        MessageCatcher messages;
        EXPECT_FALSE(exporter.run(&project));
        EXPECT_TRUE(messages.contains("sorel.exporters", "could not be loaded")) << qPrintable(name);
        for (const auto& [num, output] : outputs)
            EXPECT_TRUE(output->calls.empty()) << num;
    }
}

// Events run during the preview: a second run from there is refused, and a projector deleted
// meanwhile neither crashes the run nor loses the outputs it started with.
TEST_F(WarpingPreview, EventsDuringTheRun)
{
    WarpingExporter exporter(nullptr, &project, 1);
    exporter.setSourceImageName(sourcePath);
    exporter.setBlending(false);
    bool inner = true;
    bool deleted = false;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        timer.stop();
        inner = exporter.run(&project);
        ProjectorData record = project.projectors.back();
        project.delProjector(&record);
        deleted = true;
    });
    timer.start();
    MessageCatcher messages;
    EXPECT_TRUE(exporter.run(&project));
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(inner);
    EXPECT_TRUE(messages.contains("sorel.exporters", "already running"));
    EXPECT_EQ(project.projectors.size(), 1u);
    ASSERT_EQ(outputs.size(), 2u);
    for (const auto& [num, output] : outputs)
        EXPECT_EQ(output->calls.back(), "drawImage 1") << num;
}
