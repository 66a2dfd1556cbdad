/*
 * Draws a label as an underlined link whose colour follows the mouse and, once clicked, the
 * Visited flag; a left release inside it signals the click and opens URL through the replaceable
 * Opener.
 */
#include "framework/ui/APLinkLabel.h"

#include "framework/ui/UiGuard.h"
#include "platform/shell/ShellExec.h"

#include <QMouseEvent>

namespace orvex {

TAPLinkLabel::TAPLinkLabel(QWidget* parent) : QLabel(parent), Opener(OpenWithDesktop)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    SetFontColor(FColorLink);
}

void TAPLinkLabel::SetFontColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TAPLinkLabel::SetColorLink(const QColor& color)
{
    FColorLink = color;
    SetFontColor(color);
}

void TAPLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // A directly connected slot runs before URL is read, so it can still change the address; an
    // empty one is not opened.
    Guarded([this] {
        emit clicked();
        Visited = true;
        if (!URL.isEmpty() && Opener)
            Opener(URL.toStdString());
    });
}

void TAPLinkLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    SetFontColor(ColorLinkDown);
}

void TAPLinkLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    SetFontColor(Visited ? ColorLinkUp : FColorLink);
}

} // namespace orvex
