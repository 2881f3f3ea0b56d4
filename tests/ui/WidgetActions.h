#pragma once
// What the interface tests share for reaching widgets as the user does: a window's child once it shows,
// a finished sheet let go, a pop-up's row picked and a field typed into.

#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavlora::test {

// Whether text set in font lines up in columns: narrow, wide and punctuation glyphs all advance alike.
// Measured, because what the font set calls fixed pitch differs between desktops.
inline ::testing::AssertionResult columnsLineUp(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('m'));
    for (const QChar c : QStringLiteral("il1W.:{}-"))
        if (metrics.horizontalAdvance(c) != width)
            return ::testing::AssertionFailure() << QFontInfo(font).family().toStdString() << ": '" << char(c.unicode())
                                                 << "' advances " << metrics.horizontalAdvance(c) << ", 'm' " << width;
    return ::testing::AssertionSuccess();
}

// The child of type T on `on` (of that object name, when one is given), waited for until it shows; null
// when none shows in time, so a sheet that was made but never shown is not taken for one on screen.
template <class T>
T* shownChild(QWidget* on, const QString& name = {})
{
    T* child = nullptr;
    waitUntil([&] {
        child = on->findChild<T*>(name);
        return child && child->isVisible();
    });
    return child && child->isVisible() ? child : nullptr;
}

// Lets a finished sheet's deferred deletion happen: it is gone, so the next one found is a new one.
inline void letSheetGo() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Picks a row of a pop-up as the user does: it becomes the current row and the pop-up reports it
// activated, which is what the program listens to (a change made by the program itself reports nothing).
inline void activate(QComboBox* popUp, int row)
{
    ASSERT_GE(row, 0);
    popUp->setCurrentIndex(row);
    emit popUp->activated(row);
}
// The same for the row showing text.
inline void activate(QComboBox* popUp, const QString& text)
{
    const int row = popUp->findText(text);
    ASSERT_GE(row, 0) << str(text);
    activate(popUp, row);
}

// Types text over what a field holds and leaves the edit open: Return in a sheet's field would be its OK.
inline void typeOver(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}
// Types text over what a field holds and ends the edit with Return.
inline void typeAndReturn(QLineEdit* field, const QString& text)
{
    typeOver(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace tavlora::test
