#pragma once
// Small makers of the window's controls, shared by its components.

#include <QPushButton>
#include <QString>

// A button of the bottom row: its caption, its tip, and room for a longer caption.
inline QPushButton* pushButton(const QString& caption, const QString& toolTip, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setToolTip(toolTip);
    button->setMinimumWidth(88);
    return button;
}
