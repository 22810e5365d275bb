// Every editor keeps its designer form to itself: other code reaches the fields through the editor's
// own members, and a test finds them by object name as a user's click would.
#include "apps/plover/widgets/FadeoutEditor.h"
#include "apps/plover/widgets/GenerateMeshDialog.h"
#include "apps/plover/widgets/GridLayoutDialog.h"
#include "apps/plover/widgets/InterpolationsEditor.h"
#include "apps/plover/widgets/MainwindowPlover.h"
#include "apps/plover/widgets/ShadingInfoEditor.h"
#include "apps/plover/widgets/SimpleLayoutDialog.h"
#include "apps/plover/widgets/TransformDialog.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace {

template <typename T, typename = void> struct PloverFormReachable : std::false_type
{
};
template <typename T>
struct PloverFormReachable<T, std::void_t<decltype(std::declval<T&>().ui)>> : std::true_type
{
};

} // namespace

TEST(PloverForms, NoEditorHandsOutItsForm)
{
    EXPECT_FALSE(PloverFormReachable<FadeoutEditor>::value) << "FadeoutEditor";
    EXPECT_FALSE(PloverFormReachable<GenerateMeshDialog>::value) << "GenerateMeshDialog";
    EXPECT_FALSE(PloverFormReachable<GridLayoutDialog>::value) << "GridLayoutDialog";
    EXPECT_FALSE(PloverFormReachable<InterpolationsEditor>::value) << "InterpolationsEditor";
    EXPECT_FALSE(PloverFormReachable<MainwindowPlover>::value) << "MainwindowPlover";
    EXPECT_FALSE(PloverFormReachable<ShadingInfoEditor>::value) << "ShadingInfoEditor";
    EXPECT_FALSE(PloverFormReachable<SimpleLayoutDialog>::value) << "SimpleLayoutDialog";
    EXPECT_FALSE(PloverFormReachable<TransformDialog>::value) << "TransformDialog";
}
