/*
 * Checks the window's reference point triangulation and its camera position guess on synthetic
 * scenes whose true points are known. A scene is built by choosing points, recording which
 * position saw which code, and storing the list of reference points; all of it has to be in the
 * database before the command starts. The results are then read back from the database and from
 * the log, which a MessageCatcher collects only if it exists before the command runs. Tarvik
 * projects keep their own markers and poses, so the helpers take a flag that tells which set they
 * write to.
 */
#include "GeometryWindowFixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

using namespace geometrywindow;
using amath::Avec3;

TEST_F(GeometryWindowTest, NewReferencePointsLandWhereThreePositionsSawThem)
{
    const std::vector<Avec3<double>> truth = pointsInFront(5, 11);
    // Lies away from the true points, so a stored position tells at once whether the point was
    // recomputed.
    const Avec3<double> stale(1.0, 2.0, 3.0);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        // Gives the codes 200 to 204, clear of 300 and 310, which stand for the two special cases
        // below.
        const int code = 200 + int(i);
        list.push_back(referencePoint(code, stale, true, "new"));
        for (int position : { 0, 1, 2 })
            see(code, position, truth[i]);
    }
    // Seen once: no ray pair, so it keeps its position.
    list.push_back(referencePoint(300, stale, true, "once"));
    see(300, 1, truth[0]);
    // Not new: never recomputed even though it was seen.
    list.push_back(referencePoint(310, stale, false, "kept"));
    // Two sightings would be enough for a ray pair, so only the cleared new flag keeps this point
    // out.
    for (int position : { 0, 1 })
        see(310, position, truth[1]);
    ASSERT_TRUE(project->database->setControlPoints(list));

    // Cancel changes nothing.
    MessageCatcher cancelled;
    // Answers the prompt with the given button and returns the prompts that were shown, so the
    // size check proves that the user is asked exactly once.
    const std::vector<UserPrompt::Request> asked = calculateNewPoints(UserPrompt::Cancel);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Triangulate Marker"));
    EXPECT_EQ(asked[0].text,
        QStringLiteral("This will permanently change global position of currently selected reference "
                       "points.\nContinue?"));
    EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
    // Cancel is the default because the change is permanent; a stray Enter must not start it.
    EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
    EXPECT_EQ(cancelled.count(QStringLiteral("reference point")), 0);
    for (const auto& entry : storedPoints())
        EXPECT_EQ(Avec3<double>(entry.second.x, entry.second.y, entry.second.z), stale);

    MessageCatcher log;
    ASSERT_EQ(calculateNewPoints(UserPrompt::Ok).size(), 1u);
    const std::map<int, TcontrolPoint> stored = storedPoints();
    for (size_t i = 0; i < truth.size(); ++i) {
        const TcontrolPoint& p = stored.at(200 + int(i));
        // The sightings are made from the true point, so the rays meet there up to rounding and
        // the tolerance can be this tight.
        EXPECT_NEAR((Avec3<double>(p.x, p.y, p.z) - truth[i]).length(), 0.0, 1e-6) << p.code;
        // The flag survives the update, so a later run takes the point up again.
        EXPECT_TRUE(p.newPoint);
        EXPECT_EQ(p.name, "new");
        // The doubled spaces are part of the compared text, whereas the failure message for 300
        // has single ones.
        EXPECT_TRUE(log.contains(
            QStringLiteral("Updated reference point  %1 (marked on  3  positions)").arg(200 + int(i))));
    }
    EXPECT_EQ(Avec3<double>(stored.at(300).x, stored.at(300).y, stored.at(300).z), stale);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Failed to updated reference point 300 (marked on 1 positions)")));
    EXPECT_EQ(Avec3<double>(stored.at(310).x, stored.at(310).y, stored.at(310).z), stale);
    // A point that is not new is passed over silently, without even a failure message.
    EXPECT_EQ(log.count(QStringLiteral("310")), 0);
}

TEST_F(GeometryWindowTest, ATarvikProjectTriangulatesFromItsOwnMarkersAndPoses)
{
    const std::vector<Avec3<double>> truth = pointsInFront(3, 23);
    // The ordinary sightings all agree on this place, so a command reading the wrong tables would
    // get a clean but clearly wrong result instead of merely failing.
    const Avec3<double> elsewhere(400.0, 2000.0, -300.0);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        const int code = 400 + int(i);
        list.push_back(referencePoint(code, Avec3<double>(), true));
        for (int position : { 0, 1, 2 }) {
            // The last argument selects the Tarvik tables; the same code and position can thus
            // hold a different sighting in each set.
            see(code, position, truth[i], true);
            // The ordinary tables saw something else.
            see(code, position, elsewhere, false);
        }
        // Measured at a place that has an ordinary pose only.
        see(code, 3, elsewhere, true);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    // Copies the poses of positions 0 to 2 only. Position 3 stays without a Tarvik pose, so its
    // sighting adds to the marked count of 4 but must not pull the point towards the wrong place.
    for (int position : { 0, 1, 2 })
        storePose(position, poses.at(position), true);
    project->tarvikMode = true;

    MessageCatcher log;
    ASSERT_EQ(calculateNewPoints(UserPrompt::Ok).size(), 1u);
    const std::map<int, TcontrolPoint> stored = storedPoints();
    for (size_t i = 0; i < truth.size(); ++i) {
        const TcontrolPoint& p = stored.at(400 + int(i));
        EXPECT_NEAR((Avec3<double>(p.x, p.y, p.z) - truth[i]).length(), 0.0, 1e-6) << p.code;
        // All four sightings count as marked, as the table holds them.
        EXPECT_TRUE(log.contains(
            QStringLiteral("Updated reference point  %1 (marked on  4  positions)").arg(400 + int(i))));
    }
}

TEST_F(GeometryWindowTest, WithoutNewPointsTheListIsWrittenBackUnchanged)
{
    const std::vector<Avec3<double>> truth = pointsInFront(3, 5);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        // The positions (0, 20, 30), (10, 20, 30) and (20, 20, 30) differ from the places that
        // were sighted, so a recomputation would show up below.
        list.push_back(referencePoint(500 + int(i), Avec3<double>(10.0 * i, 20.0, 30.0), false, "p"));
        for (int position : { 0, 1, 2 })
            see(500 + int(i), position, truth[i]);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    MessageCatcher log;
    // The prompt comes even when there is no new point to compute.
    ASSERT_EQ(calculateNewPoints(UserPrompt::Ok).size(), 1u);
    std::vector<TcontrolPoint> stored;
    project->database->getControlPoints(stored);
    ASSERT_EQ(stored.size(), list.size());
    // Compares index by index, so writing the list back has to keep its order as well as its
    // values.
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(stored[i].code, list[i].code);
        EXPECT_EQ(Avec3<double>(stored[i].x, stored[i].y, stored[i].z),
            Avec3<double>(list[i].x, list[i].y, list[i].z));
        EXPECT_EQ(stored[i].name, list[i].name);
        EXPECT_FALSE(stored[i].newPoint);
    }
    EXPECT_EQ(log.count(QStringLiteral("reference point")), 0);
}

TEST_F(GeometryWindowTest, TheGuessLogsItsStepsAndKeepsEachPositionsCamera)
{
    // Positions 0 and 1 saw 20 reference points; the guess replaces both poses.
    const std::vector<Avec3<double>> truth = pointsInFront(20, 31);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        list.push_back(referencePoint(700 + int(i), truth[i], false));
        for (int position : { 0, 1 })
            see(700 + int(i), position, truth[i]);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    MessageCatcher log;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "guessCameraPositions"));
    // Keeps only the lines of the guess, so other messages logged during the call cannot disturb
    // the count or the order.
    const QStringList lines = log.messages().filter(QRegularExpression(
        QStringLiteral("^(guess\\.\\.\\.|Found matches: |Inliers: |Position: |Rotation: )")));
    // Has to be an ASSERT, because the lines are indexed right below.
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("guess..."));
    EXPECT_EQ(lines[1], QStringLiteral("Found matches:  20"));
    EXPECT_EQ(lines[2], QStringLiteral("Inliers:  20"));
    EXPECT_TRUE(lines[3].endsWith(QLatin1Char('\n')));
    // Only blanks split the line and empty parts are dropped, so doubled blanks do not add to the
    // count and the line break is not a separator. The form of the line is checked here, not its
    // numbers.
    EXPECT_EQ(lines[3].split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 5) << lines[3].toStdString();

    // Seen from the left, the right view sits at a unit baseline along the direction between them.
    Avec3<double> t, r, angles;
    std::string camera;
    ASSERT_TRUE(project->database->getCal(1, t, r, angles, camera, false));
    // Two views of the same points give the direction between the cameras but not their distance,
    // so the length is a fixed one of 1000 and not the true baseline.
    EXPECT_NEAR(t.length(), 1000.0, 1e-3);
    // The guess rewrites the pose, but the camera serial stored with it has to survive; the two
    // positions use different cameras, so a mix-up would show.
    EXPECT_EQ(camera, "7032");
    ASSERT_TRUE(project->database->getCal(0, t, r, angles, camera, false));
    // Position 0 serves as the origin, so its values are set and not computed, and exact
    // comparison is fine.
    EXPECT_EQ(t, Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(angles, Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(camera, "7031");
}

TEST_F(GeometryWindowTest, TheGuessStopsWithFewerThanFiveMatchesOrTwoPositions)
{
    // Four points, one short of the five matches the guess needs.
    const std::vector<Avec3<double>> truth = pointsInFront(4, 41);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        list.push_back(referencePoint(800 + int(i), truth[i], false));
        for (int position : { 0, 1 })
            see(800 + int(i), position, truth[i]);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    {
        // Lives in its own block so that its messages stay apart from those of the second guess
        // below.
        MessageCatcher log;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "guessCameraPositions"));
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Found matches:  4")));
        EXPECT_FALSE(log.contains(QStringLiteral("Inliers:")));
    }
    Avec3<double> t, r, angles;
    std::string camera;
    ASSERT_TRUE(project->database->getCal(1, t, r, angles, camera, false));
    // The stored pose must still be the one the fixture gave position 1, as the guess stopped
    // before writing.
    EXPECT_EQ(t, kRight.position);

    // A Tarvik project with a single position: nothing is matched.
    project->tarvikMode = true;
    // The ordinary set still has both positions. Only the Tarvik set is down to one, so this also
    // shows which set the guess reads.
    storePose(0, kLeft, true);
    MessageCatcher log;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "guessCameraPositions"));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("guess...")));
    EXPECT_FALSE(log.contains(QStringLiteral("Found matches:")));
    ASSERT_TRUE(project->database->getCal(0, t, r, angles, camera, true));
    EXPECT_EQ(t, kLeft.position);
}

TEST_F(GeometryWindowTest, TheGuessIsAnActiveDevelopEntryWhereTheDevelopMenuExists)
{
    QAction* develop = nullptr;
    for (QAction* menu : window->menuBar()->actions())
        if (menu->text() == QLatin1String("Develop"))
            develop = menu;
    QAction* entry = nullptr;
    // Searches the whole window and not just the menu, so an entry placed elsewhere would be found
    // too.
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QLatin1String("Guess Camera Positions..."))
            entry = action;
    // Where the menu is absent, the entry must not exist anywhere in the window, and the rest of
    // the test does not apply.
    if (!develop) {
        EXPECT_FALSE(entry);
        return;
    }
    ASSERT_TRUE(entry);
    ASSERT_TRUE(develop->menu()->actions().contains(entry));
    EXPECT_TRUE(entry->isEnabled());
    MessageCatcher log;
    entry->trigger();
    // This line is logged before any matching, so it proves that the entry is connected even
    // without reference points to match.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("guess...")));
}
