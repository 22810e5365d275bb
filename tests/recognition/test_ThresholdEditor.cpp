/*
 * Tests the threshold editor from both sides: the param.xml file that overrides a projector's
 * threshold, and the picture it computes from a white and a black image. The fixture supplies a
 * temporary folder and an editor, and open() brings the editor up on that folder. File tests then
 * click or type and read the file back with separate XML readers. Picture tests assign the two
 * images, call changedThresh() and compare the view's pixels with a reference computed directly in
 * OpenCV. To see what a file does on loading, a test builds a new editor and opens it again.
 */
#include "OverrideReaders.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/HallCopy.h"
#include "ui/recognition/widgets/ThresholdEditor.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Positions of the entries in the editor's cb_layer. White comes first here, whereas the result
// viewer's box starts with Black.
enum Layer { White = 0, Black = 1, Average = 2, Binary = 3 };

// A dark frame with a gentle gradient and a dot frame with bright discs of several contrasts; every
// grey value is even, so the average of the two is exact whichever way it is rounded.
void dotScene(cv::Mat& white, cv::Mat& black)
{
    // The background runs from 2 × 10 = 20 in the top left corner to 2 × (278 / 8 + 10) = 88 in
    // the bottom right, using integer division.
    black.create(120, 160, CV_8UC1);
    for (int y = 0; y < black.rows; ++y)
        for (int x = 0; x < black.cols; ++x)
            black.at<uchar>(y, x) = uchar(2 * ((x + y) / 8 + 10));
    white = black.clone();
    // Four rows of five discs get contrasts 10, 13, 16 and so on up to 67. The brightest possible
    // pixel is 88 + 134 = 222, so nothing saturates.
    int contrast = 10;
    for (int y = 20; y < 120; y += 30)
        for (int x = 20; x < 160; x += 30) {
            cv::circle(white, cv::Point(x, y), 6, cv::Scalar(0), cv::FILLED);
            cv::Mat disc = cv::Mat::zeros(white.size(), CV_8UC1);
            cv::circle(disc, cv::Point(x, y), 6, cv::Scalar(255), cv::FILLED);
            // Twice the contrast is added, so the average of both frames lies exactly one contrast
            // above the background and the disc one contrast above the average. A disc therefore
            // passes threshold t exactly when its contrast is at least t.
            cv::Mat lit = black + cv::Scalar(2 * contrast);
            lit.copyTo(white, disc);
            contrast += 3;
        }
}

// The binarisation written out with OpenCV's own calls: dot pixels at least the average plus t keep
// their brightness, then opening, a 5 × 5 box blur and an adaptive mean threshold over 11 × 11.
cv::Mat opencvBinary(const cv::Mat& white, const cv::Mat& black, int t, cv::Mat& average)
{
    cv::addWeighted(white, 0.5, black, 0.5, 0.0, average);
    // Signed 16-bit values let average plus t go below 0 or above 255; in 8 bits the sum would be
    // clamped and the comparison could change.
    cv::Mat white16, bound16;
    white.convertTo(white16, CV_16S);
    average.convertTo(bound16, CV_16S, 1.0, t);
    cv::Mat survives;
    cv::compare(white16, bound16, survives, cv::CMP_GE);
    // A masked copy writes just the selected pixels, so the others have to be black beforehand.
    cv::Mat b = cv::Mat::zeros(white.size(), CV_8UC1);
    white.copyTo(b, survives);
    // Opening with this kernel removes bright specks that cannot hold a 5 × 5 square; the discs of
    // radius 6 survive. The constant border with OpenCV's default value keeps the outside of the
    // picture from affecting the result.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    cv::morphologyEx(b, b, cv::MORPH_OPEN, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
        cv::morphologyDefaultBorderValue());
    cv::blur(b, b, cv::Size(5, 5));
    // With an offset of 0 a pixel turns white when it is strictly brighter than the mean around
    // it, so evenly black areas stay black.
    cv::adaptiveThreshold(b, b, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 11, 0);
    return b;
}

// Helpers look widgets up in the current editor at each call, so they keep working after a test
// has replaced it. A widget pointer fetched earlier does not survive that replacement.
class ThresholdEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        editor = std::make_unique<ThresholdEditor>();
    }
    void TearDown() override
    {
        // The editor goes before the folder it was given is deleted.
        editor.reset();
        QDir(folder).removeRecursively();
    }

    template <typename T> T* child(const char* name) const
    {
        T* widget = editor->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QSlider* slider() const { return child<QSlider>("hs_threshold"); }
    QCheckBox* use() const { return child<QCheckBox>("cb_useTresh"); }
    QGraphicsView* view() const { return child<QGraphicsView>("graphicsView"); }
    QPushButton* button(QDialogButtonBox::StandardButton which) const
    {
        return child<QDialogButtonBox>("buttonBox")->button(which);
    }
    QString file() const { return QDir(folder).filePath(QStringLiteral("param.xml")); }

    // Opens the editor as the main window does: the projector's threshold, then the folder.
    void open(int projectorThreshold)
    {
        // The order matters: setThreshold puts the projector's value on the slider, and setPath
        // then lets a value from the folder's file take its place. The other way round, 25 would
        // overwrite an override of 37.
        editor->setThreshold(projectorThreshold);
        editor->changedThresh();
        editor->setPath(folder);
        editor->show();
        // Later key presses and focus changes need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    // The picture the view shows, as 8-bit grey; empty when it shows none.
    cv::Mat shown() const
    {
        for (QGraphicsItem* item : view()->scene()->items())
            if (auto* pixmap = qgraphicsitem_cast<QGraphicsPixmapItem*>(item)) {
                // A null pixmap counts as no picture, just like a scene without a pixmap item.
                if (pixmap->pixmap().isNull())
                    return cv::Mat();
                const QImage grey = pixmap->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
                // The matrix borrows the memory of the QImage, which ends with this function, so
                // it is cloned. The row step is passed because QImage may pad its rows.
                return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                    size_t(grey.bytesPerLine()))
                    .clone();
            }
        return cv::Mat();
    }

    static bool sameBytes(const cv::Mat& a, const cv::Mat& b)
    {
        // Size and type are compared first, since OpenCV throws when asked to compare matrices of
        // different sizes.
        return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
    }

    QString folder;
    std::unique_ptr<ThresholdEditor> editor;
};

TEST_F(ThresholdEditorTest, WithoutFileOkWritesNothingAndTickingUseWritesTheSlider)
{
    open(25);
    EXPECT_FALSE(use()->isChecked());
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_EQ(slider()->value(), 25);
    QTest::mouseClick(button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(file()));

    // A new editor on the same folder, which still has no file, so it starts from the projector's
    // 25 again.
    editor = std::make_unique<ThresholdEditor>();
    open(25);
    QTest::mouseClick(use(), Qt::LeftButton);
    // A disabled slider would ignore the keys below.
    ASSERT_TRUE(slider()->isEnabled());
    slider()->setFocus();
    // Twelve presses, one step each, take the slider from 25 to 37, and the spin box has to
    // follow.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(slider(), Qt::Key_Right);
    EXPECT_EQ(child<QSpinBox>("sb_thresh")->value(), 37);
    QTest::mouseClick(button(QDialogButtonBox::Ok), Qt::LeftButton);
    QString errors;
    const QJsonObject xml = overrideReaders::python(file(), &errors);
    ASSERT_FALSE(xml.isEmpty()) << errors.toStdString();
    EXPECT_EQ(xml["root"].toString(), QStringLiteral("pos_param"));
    EXPECT_EQ(xml["version"].toString(), QStringLiteral("1.0"));
    EXPECT_EQ(xml["threshold"].toString(), QStringLiteral("37"));
    EXPECT_EQ(overrideReaders::xmllint(file()), 0);
}

TEST_F(ThresholdEditorTest, AnOverrideIsTakenUntickingDeletesOnOkAndCancelKeepsTheBytes)
{
    // The extra element and the particular spacing make a rewrite visible: a file saved anew would
    // hardly match these bytes.
    const QByteArray kept = "<?xml version=\"1.0\"?>\n<pos_param version=\"1.0\">\n"
                            " <ALG_OBJS_BINTHRESH>37</ALG_OBJS_BINTHRESH>\n <extra>1</extra>\n</pos_param>\n";
    ASSERT_TRUE(writeFile(file(), kept));
    open(25);
    EXPECT_TRUE(use()->isChecked());
    EXPECT_TRUE(slider()->isEnabled());
    EXPECT_EQ(slider()->value(), 37);
    // Unticking disables the slider at once, but the file is untouched until OK; Cancel must leave
    // it byte for byte.
    QTest::mouseClick(use(), Qt::LeftButton);
    EXPECT_FALSE(slider()->isEnabled());
    QTest::mouseClick(button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_EQ(readFile(file()), kept);

    editor = std::make_unique<ThresholdEditor>();
    open(25);
    // Escape has to act like Cancel.
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_EQ(readFile(file()), kept);

    editor = std::make_unique<ThresholdEditor>();
    open(25);
    QTest::mouseClick(use(), Qt::LeftButton);
    QTest::mouseClick(button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(ThresholdEditorTest, PresetsFollowTheFileAndAHostileOneIsReplacedByAFreshFile)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool use;
        int slider;
    };
    // Builds a well-formed document with 300 elements nested inside each other.
    QByteArray deep = "<pos_param>";
    for (int i = 0; i < 300; ++i)
        deep += "<n>";
    for (int i = 0; i < 300; ++i)
        deep += "</n>";
    deep += "</pos_param>";
    // A file that is accepted ticks the box even without a usable number: 10 when the element is
    // missing, 254 for 1e30, 0 for NaN. A file that is refused acts as if there were none, so the
    // box stays clear and the projector's 25 remains.
    const Case cases[] = {
        { "no element", "<pos_param version=\"1.0\"/>", true, 10 },
        { "above the range", "<pos_param><ALG_OBJS_BINTHRESH>1e30</ALG_OBJS_BINTHRESH></pos_param>", true,
            254 },
        { "not a number", "<pos_param><ALG_OBJS_BINTHRESH>NaN</ALG_OBJS_BINTHRESH></pos_param>", true, 0 },
        { "entity",
            "<!DOCTYPE p [<!ENTITY a "
            "\"5\">]><pos_param><ALG_OBJS_BINTHRESH>&a;</ALG_OBJS_BINTHRESH></pos_param>",
            false, 25 },
        { "300 deep", deep, false, 25 },
        { "empty", "", false, 25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file(), c.bytes));
        editor = std::make_unique<ThresholdEditor>();
        open(25);
        EXPECT_EQ(use()->isChecked(), c.use);
        EXPECT_EQ(slider()->isEnabled(), c.use);
        EXPECT_EQ(slider()->value(), c.slider);
        // The box must be ticked for OK to write a file, so the refused cases tick it first and
        // then save the 25 still on the slider.
        if (!c.use)
            QTest::mouseClick(use(), Qt::LeftButton);
        QTest::mouseClick(button(QDialogButtonBox::Ok), Qt::LeftButton);
        const QJsonObject xml = overrideReaders::python(file());
        EXPECT_EQ(xml["root"].toString(), QStringLiteral("pos_param"));
        EXPECT_EQ(xml["threshold"].toString(), QString::number(c.slider));
        // One child means that the threshold element is all the new file holds.
        EXPECT_EQ(xml["children"].toArray().size(), 1);
    }
}

TEST_F(ThresholdEditorTest, LayersAreTheImagesAndTheBinaryOneEqualsOpenCvByteForByte)
{
    cv::Mat white, black;
    dotScene(white, black);
    open(25);
    EXPECT_TRUE(shown().empty()) << "no images yet";
    // The images are set directly on the editor, so changedThresh() has to be called for the view
    // to take them up.
    editor->whiteImage = white;
    editor->blackImage = black;
    editor->changedThresh();
    auto* layer = child<QComboBox>("cb_layer");
    ASSERT_EQ(layer->count(), 4);
    EXPECT_EQ(layer->currentText(), QStringLiteral("White"));
    EXPECT_TRUE(sameBytes(shown(), white));
    // At 25 the five faintest discs drop out, the one of contrast 25 just staying. At -1 the
    // background passes too, because it equals the average there. At 60 the discs of contrast 61,
    // 64 and 67 are left.
    for (int t : { 25, -1, 60 }) {
        SCOPED_TRACE(t);
        editor->setThreshold(t);
        cv::Mat average;
        const cv::Mat binary = opencvBinary(white, black, t, average);
        layer->setCurrentIndex(Binary);
        EXPECT_TRUE(sameBytes(shown(), binary));
        layer->setCurrentIndex(Average);
        EXPECT_TRUE(sameBytes(shown(), average));
        layer->setCurrentIndex(Black);
        EXPECT_TRUE(sameBytes(shown(), black));
    }
    // The thresholds tell the dots apart: a lower one keeps more of them.
    cv::Mat average;
    // By the contrasts in dotScene, 10 keeps all twenty discs and 40 keeps the ten from 40 to 67.
    EXPECT_GT(cv::countNonZero(opencvBinary(white, black, 10, average)),
        cv::countNonZero(opencvBinary(white, black, 40, average)));

    // The slider recomputes the layer on show.
    layer->setCurrentIndex(Binary);
    // Ticking enables the slider, without which the key press below would do nothing.
    use()->setChecked(true);
    slider()->setFocus();
    // Starting at 39, one key press gives 40, so the new picture must come from the slider's own
    // change and not from setThreshold.
    editor->setThreshold(39);
    QTest::keyClick(slider(), Qt::Key_Right);
    EXPECT_TRUE(sameBytes(shown(), opencvBinary(white, black, 40, average)));
}

TEST_F(ThresholdEditorTest, AMissingImageLeavesTheViewEmpty)
{
    cv::Mat white, black;
    dotScene(white, black);
    open(25);
    // The black image stays unset, and even the White layer, which is on show at the start, must
    // then be empty.
    editor->whiteImage = white;
    editor->changedThresh();
    EXPECT_TRUE(shown().empty());
    editor->setThreshold(30);
    EXPECT_TRUE(shown().empty());
}

TEST_F(ThresholdEditorTest, ZoomStepsAndFitAsEveryPictureView)
{
    // Flat greys are enough, as just the size of the picture matters for zooming.
    editor->whiteImage = cv::Mat(1000, 2000, CV_8UC1, cv::Scalar(80));
    editor->blackImage = cv::Mat(1000, 2000, CV_8UC1, cv::Scalar(20));
    open(25);
    editor->changedThresh();
    auto* fit = child<QToolButton>("tb_auto_resize");
    const auto scale = [this] { return float(view()->transform().m11()); };
    QTest::mouseClick(child<QToolButton>("tb_100"), Qt::LeftButton);
    EXPECT_FALSE(fit->isChecked());
    EXPECT_EQ(scale(), 1.0f);
    // Doubling stops at 4, so the third click changes nothing.
    for (float expected : { 2.0f, 4.0f, 4.0f }) {
        QTest::mouseClick(child<QToolButton>("tb_zoom_in"), Qt::LeftButton);
        EXPECT_EQ(scale(), expected);
    }
    view()->resetTransform();
    // From a scale between the steps, zooming in lands on 4 rather than on 3 × 2 = 6.
    view()->scale(3, 3);
    QTest::mouseClick(child<QToolButton>("tb_zoom_in"), Qt::LeftButton);
    EXPECT_EQ(scale(), 4.0f);
    view()->resetTransform();
    // Halving 0.05 would give 0.025; the view stops at 0.03125, which is 1/32, and a further click
    // leaves it there.
    view()->scale(0.05, 0.05);
    QTest::mouseClick(child<QToolButton>("tb_zoom_out"), Qt::LeftButton);
    EXPECT_EQ(scale(), 0.03125f);
    QTest::mouseClick(child<QToolButton>("tb_zoom_out"), Qt::LeftButton);
    EXPECT_EQ(scale(), 0.03125f);

    // The width decides the fit: the 2000 pixel wide picture at 0.5 takes 1000 of the 1004 pixels,
    // while the height alone would allow about 0.8.
    view()->setFixedSize(1004, 804);
    QTest::mouseClick(fit, Qt::LeftButton);
    ASSERT_TRUE(fit->isChecked());
    EXPECT_EQ(scale(), 0.5f);
}

} // namespace
