// Every editor keeps its designer form to itself: other code reaches the fields through the editor's
// own members, and a test finds them by object name as a user's click would.
#include "exporters/general/widgets/DDSEditor.h"
#include "exporters/general/widgets/GenericAdvanced3dEditor.h"
#include "exporters/general/widgets/GenericEditor.h"
#include "exporters/general/widgets/GenericScriptEditor.h"
#include "exporters/general/widgets/MPCDIEditor.h"
#include "exporters/general/widgets/Preview3dEditor.h"
#include "exporters/general/widgets/SetViewpointEditor.h"
#include "exporters/general/widgets/WarpingExportEditor.h"
#include "exporters/general/widgets/WatchoutGenericEditor.h"
#include "exporters/imagegenerators/widgets/DrillSimEditor.h"
#include "exporters/imagegenerators/widgets/OSCEvenEditor.h"
#include "exporters/imagegenerators/widgets/OpticalBlendsEditor.h"
#include "exporters/imagegenerators/widgets/SogitecEditor.h"
#include "exporters/imagegenerators/widgets/UnityEditor.h"
#include "exporters/imagegenerators/widgets/VIGraphSimEditor.h"
#include "exporters/imagegenerators/widgets/xPlaneEditor.h"
#include "exporters/mediaservers/widgets/CuluxEditor.h"
#include "exporters/mediaservers/widgets/MXWendlerEditor.h"
#include "exporters/mediaservers/widgets/OstrelEditor.h"
#include "exporters/mediaservers/widgets/PixeraEditor.h"
#include "exporters/mediaservers/widgets/ResolumeEditor.h"
#include "exporters/mediaservers/widgets/ScalableEditor.h"
#include "exporters/mediaservers/widgets/Sol7Editor.h"
#include "exporters/mediaservers/widgets/VWFEditor.h"
#include "exporters/mediaservers/widgets/Ventuz2dEditor.h"
#include "exporters/mediaservers/widgets/Ventuz3dEditor.h"
#include "exporters/mediaservers/widgets/VentuzVRSEditor.h"
#include "exporters/mediaservers/widgets/WingsEditor.h"
#include "exporters/mediaservers/widgets/orvantaSDKEditor.h"
#include "exporters/warpunits/widgets/BarcoPulseEditor.h"
#include "exporters/widgets/ExportDialog.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace {

// The answer for a type whose member ui cannot be named from outside. The second parameter exists
// only to let the specialisation below compete, and must be left at its default: void_t yields
// void, so the specialisation matches no other argument.
template <typename T, typename = void> struct ExporterFormReachable : std::false_type
{
};
// Chosen only if the expression naming ui compiles at this spot, outside any editor. Access rights
// count during substitution, so a private or protected ui drops this version without an error and
// leaves the false one, as does a class with no ui at all. A public ui makes it true. The type
// must be complete here: for a class that is merely declared the expression fails too and the
// answer would be false whatever the class holds, which is why the headers are included.
template <typename T>
struct ExporterFormReachable<T, std::void_t<decltype(std::declval<T&>().ui)>> : std::true_type
{
};

} // namespace

// The answers are fixed at compile time, so no editor is created and no widget is needed. The list
// is kept by hand: a new editor is covered once its header is included and a line is added here,
// and its form must be a member called ui for the check to see it.
TEST(ExporterForms, NoEditorHandsOutItsForm)
{
    // EXPECT lets the check go on after a failure, so one run names every editor that exposes its
    // form.
    EXPECT_FALSE(ExporterFormReachable<DDSEditor>::value) << "DDSEditor";
    EXPECT_FALSE(ExporterFormReachable<GenericAdvanced3dEditor>::value) << "GenericAdvanced3dEditor";
    EXPECT_FALSE(ExporterFormReachable<GenericEditor>::value) << "GenericEditor";
    EXPECT_FALSE(ExporterFormReachable<GenericScriptEditor>::value) << "GenericScriptEditor";
    EXPECT_FALSE(ExporterFormReachable<MPCDIEditor>::value) << "MPCDIEditor";
    EXPECT_FALSE(ExporterFormReachable<Preview3dEditor>::value) << "Preview3dEditor";
    EXPECT_FALSE(ExporterFormReachable<SetViewpointEditor>::value) << "SetViewpointEditor";
    EXPECT_FALSE(ExporterFormReachable<WarpingExportEditor>::value) << "WarpingExportEditor";
    EXPECT_FALSE(ExporterFormReachable<WatchoutGenericEditor>::value) << "WatchoutGenericEditor";
    // From here the order follows the include folders: image generators, then media servers, then
    // warp units.
    EXPECT_FALSE(ExporterFormReachable<DrillSimEditor>::value) << "DrillSimEditor";
    EXPECT_FALSE(ExporterFormReachable<OSCEvenEditor>::value) << "OSCEvenEditor";
    EXPECT_FALSE(ExporterFormReachable<OpticalBlendsEditor>::value) << "OpticalBlendsEditor";
    EXPECT_FALSE(ExporterFormReachable<SogitecEditor>::value) << "SogitecEditor";
    EXPECT_FALSE(ExporterFormReachable<UnityEditor>::value) << "UnityEditor";
    EXPECT_FALSE(ExporterFormReachable<VIGraphSimEditor>::value) << "VIGraphSimEditor";
    EXPECT_FALSE(ExporterFormReachable<xPlaneEditor>::value) << "xPlaneEditor";
    EXPECT_FALSE(ExporterFormReachable<CuluxEditor>::value) << "CuluxEditor";
    EXPECT_FALSE(ExporterFormReachable<MXWendlerEditor>::value) << "MXWendlerEditor";
    EXPECT_FALSE(ExporterFormReachable<OstrelEditor>::value) << "OstrelEditor";
    EXPECT_FALSE(ExporterFormReachable<PixeraEditor>::value) << "PixeraEditor";
    EXPECT_FALSE(ExporterFormReachable<ResolumeEditor>::value) << "ResolumeEditor";
    EXPECT_FALSE(ExporterFormReachable<ScalableEditor>::value) << "ScalableEditor";
    EXPECT_FALSE(ExporterFormReachable<Sol7Editor>::value) << "Sol7Editor";
    EXPECT_FALSE(ExporterFormReachable<VWFEditor>::value) << "VWFEditor";
    EXPECT_FALSE(ExporterFormReachable<Ventuz2dEditor>::value) << "Ventuz2dEditor";
    EXPECT_FALSE(ExporterFormReachable<Ventuz3dEditor>::value) << "Ventuz3dEditor";
    EXPECT_FALSE(ExporterFormReachable<VentuzVRSEditor>::value) << "VentuzVRSEditor";
    EXPECT_FALSE(ExporterFormReachable<WingsEditor>::value) << "WingsEditor";
    EXPECT_FALSE(ExporterFormReachable<orvantaSDKEditor>::value) << "orvantaSDKEditor";
    EXPECT_FALSE(ExporterFormReachable<BarcoPulseEditor>::value) << "BarcoPulseEditor";
    // Not an editor but the dialog that shows one above its buttons; the same rule holds for it.
    EXPECT_FALSE(ExporterFormReachable<ExportDialog>::value) << "ExportDialog";
}
