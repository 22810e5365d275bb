#pragma once

#include "core/project/SorelProjectBase.h"
#include "core/project/qtXmlSettings.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTimer>

// Closes every message box that opens while it lives and keeps their texts ("title|text"), so
// failures that the user must see can be checked without a user.
class MessageBoxCloser
{
public:
    MessageBoxCloser();
    QStringList texts;

private:
    QTimer timer;
};

// A temporary parent folder in which projects are made the way the new-project wizard makes them.
class ProjectTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the folder with its sub-folders and creates the project in it; returns the folder.
    QString createProject(SorelProjectBase& project, const QString& name = QStringLiteral("dome"));
    // A projector row with its device and view rows, through the project.
    static void addRow(SorelProjectBase& project, int num);

    QString parent;
};

// Replaces the store's document by the XML text and puts the cursor on its root; with element given,
// the cursor enters the root's first child of that name.
void setDocument(qtXmlSettings& doc, const QString& xml, const QString& element = QString());
