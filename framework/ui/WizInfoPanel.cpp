/*
 * Holds the state of the wizard header and paints it. Each setter stores its value and asks for a
 * repaint; the two colour setters first rebuild the cached list of colours, so that painting only
 * reads it. A paint runs back to front: background, picture, caption and comment, with the
 * gradient strip last, over whatever reaches that low.
 */
#include "framework/ui/WizInfoPanel.h"

#include "framework/NamedStrings.h"

#include <QPainter>

#include <cmath>

namespace orvex {

TWizardInfoPanel::TWizardInfoPanel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // The widget's font is already bold here, so the copy needs its weight turned off; family and
    // size stay the same as the caption's.
    FCommentsFont = QWidget::font();
    FCommentsFont.setBold(false);
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // DrawGradient indexes 255 entries without a check, so the list must be filled before the
    // first paint.
    FColors = BuildGradient(FColorStart, FColorEnd);
}

void TWizardInfoPanel::SetCaption(const QString& caption) { FCaption = caption; update(); }
void TWizardInfoPanel::SetColorStart(const QColor& color) { FColorStart = color; FColors = BuildGradient(FColorStart, FColorEnd); update(); }
void TWizardInfoPanel::SetColorEnd(const QColor& color) { FColorEnd = color; FColors = BuildGradient(FColorStart, FColorEnd); update(); }
void TWizardInfoPanel::SetImage(const QPixmap& image) { FImage = image; update(); }
void TWizardInfoPanel::SetComments(const QStringList& comments) { FComments = comments; update(); }
void TWizardInfoPanel::SetCommentsFont(const QFont& font) { FCommentsFont = font; update(); }
void TWizardInfoPanel::SetPageIndex(int index) { FPageIndex = index; update(); }

QString TWizardInfoPanel::CurrentComment() const
{
    // This test has to come first, because front() and back() need a list that is not empty.
    if (FComments.isEmpty())
        return QString::fromStdString(GetNamedString("SSomeCommentText", "Some comment text"));
    if (FPageIndex < 0)
        return FComments.front();
    if (FPageIndex >= FComments.size())
        return FComments.back();
    return FComments[FPageIndex];
}

// The offset from the start is rounded, not the sum: blue from 128 to 255 at i = 3 moves 3 * 127 /
// 254 = 1.5, rounded to 2, which gives 130. Dividing by 254 makes the last entry land exactly on
// the end colour.
std::vector<QColor> TWizardInfoPanel::BuildGradient(const QColor& start, const QColor& end)
{
    // Halves round to even, as the original rounding did.
    auto step = [](int from, int to, int i) { return from + int(std::nearbyint(double(i) * (to - from) / 254.0)); };
    std::vector<QColor> colors;
    colors.reserve(255);
    for (int i = 0; i < 255; ++i)
        colors.emplace_back(step(start.red(), end.red(), i), step(start.green(), end.green(), i),
                            step(start.blue(), end.blue(), i));
    return colors;
}

void TWizardInfoPanel::DrawGradient(QPainter& painter)
{
    const int top = height() - 6;
    const double band = width() / 255.0;
    for (int i = 0; i < 255; ++i) {
        // Neighbouring bands compute their shared edge from the same product, so no gap opens: at
        // width 600 the first three cover 0-2, 2-4 and 4-7. Below 255 pixels some bands have no
        // width; they still get one pixel, which a later band may paint over.
        const int left = int(std::floor(i * band));
        const int right = int(std::floor((i + 1) * band));
        painter.fillRect(QRect(left, top, std::max(1, right - left), 5), FColors[size_t(i)]);
    }
}

void TWizardInfoPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(rect(), background);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(1, height() - 2, width() - 2, height() - 2);

    painter.setFont(font());
    const int h = QFontMetrics(font()).height();
    const int bandTop = (height() - h) / 2;
    if (!FImage.isNull())
        painter.drawPixmap(width() - FImage.width(), bandTop + (h - FImage.height()) / 2, FImage);

    painter.setPen(palette().color(QPalette::WindowText));
    const int captionTop = 8;
    painter.drawText(QRect(20, captionTop, width() - 30, h), Qt::AlignLeft | Qt::TextSingleLine, FCaption);

    painter.setFont(FCommentsFont);
    // The area starts half a line below the caption's top, and the text is then centred in what is
    // free. With height 60 and h 16 the area is 38 high from 16; a one-line comment of 16 leaves
    // 22, so it moves down 11 to 27, below the caption's end at 24. Text too tall for the area
    // stays at its top.
    QRect comment(40, captionTop + h / 2, width() - 50, height() - 6 - (captionTop + h / 2));
    const QRect measured = painter.boundingRect(comment, Qt::TextWordWrap | Qt::AlignLeft, CurrentComment());
    const int free = comment.height() - measured.height();
    if (free > 0)
        comment.translate(0, free / 2);
    painter.drawText(comment, Qt::TextWordWrap | Qt::AlignLeft, CurrentComment());

    DrawGradient(painter);
}

} // namespace orvex
