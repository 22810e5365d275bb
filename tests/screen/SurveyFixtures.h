#pragma once

#include <QString>

// The path of one of the survey files the reader and panel tests use. They are written once per test
// program into a temporary folder, by Python's standard library and the Debian spreadsheet writers
// openpyxl and xlsxwriter, independently of the readers under test.
QString surveyFixture(const QString& name);
