#pragma once
// The header of each wizard page: a caption, the page's comment line and a picture on white,
// with a thin gradient strip along the bottom.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace orvex {

class TWizardInfoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TWizardInfoPanel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QColor ColorStart() const { return FColorStart; }
    void SetColorStart(const QColor& color);
    QColor ColorEnd() const { return FColorEnd; }
    void SetColorEnd(const QColor& color);
    const QPixmap& Image() const { return FImage; }
    void SetImage(const QPixmap& image);
    const QStringList& Comments() const { return FComments; }
    void SetComments(const QStringList& comments);
    const QFont& CommentsFont() const { return FCommentsFont; }
    void SetCommentsFont(const QFont& font);
    int PageIndex() const { return FPageIndex; }
    void SetPageIndex(int index);

    // The comment shown: the line at PageIndex (the last beyond the end, the first below 0),
    // or "Some comment text" without comments.
    QString CurrentComment() const;
    // The 255 band colours from start to end; band i is start + i * (end - start) / 254, rounded.
    static std::vector<QColor> BuildGradient(const QColor& start, const QColor& end);

    QSize sizeHint() const override { return {220, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawGradient(class QPainter& painter);
    QString FCaption;
    QColor FColorStart{0, 0, 128};
    QColor FColorEnd{Qt::white};
    QPixmap FImage;
    QStringList FComments;
    QFont FCommentsFont;
    int FPageIndex = 0;
    std::vector<QColor> FColors;
};

} // namespace orvex
