#include "core/project/UserPrompt.h"
#include "core/structuredlight/Manual.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

TEST(UserPrompt, HandlerAnswersAndUnattendedTakesTheDefault)
{
    std::vector<UserPrompt::Request> asked;
    {
        UserPrompt::ScopedHandler handler([&asked](const UserPrompt::Request& request) {
            asked.push_back(request);
            return UserPrompt::Cancel;
        });
        EXPECT_EQ(UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Error"), QStringLiteral("text"),
                      UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Ok),
            UserPrompt::Cancel);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Critical);
        EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
        EXPECT_EQ(asked[0].defaultButton, UserPrompt::Ok);

        // The operator prompt of the manual marker switch goes the same way.
        Manual manual;
        EXPECT_FALSE(manual.switchOn());
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].title, QStringLiteral("Markers On"));
        EXPECT_EQ(asked[1].text, QStringLiteral("Please switch markers on."));

        UserPrompt::setUnattended(true);
        MessageCatcher messages;
        EXPECT_TRUE(manual.switchOff());
        EXPECT_EQ(UserPrompt::ask(UserPrompt::Icon::Question, QStringLiteral("Overwrite?"),
                      QStringLiteral("file"), UserPrompt::Yes | UserPrompt::No, UserPrompt::No),
            UserPrompt::No);
        UserPrompt::setUnattended(false);
        EXPECT_EQ(asked.size(), 2u) << "an unattended run asks no handler";
        EXPECT_EQ(messages.messages(),
            (QStringList { "Unattended, answered OK: Markers Off: Please switch markers off.",
                "Unattended, answered No: Overwrite?: file" }));
    }
    // Without a handler the message box comes up; it is closed here as a user would.
    MessageBoxCloser closer;
    EXPECT_EQ(UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Title"), QStringLiteral("Body")),
        UserPrompt::Ok);
    EXPECT_EQ(closer.texts, QStringList { "Title|Body" });
}
