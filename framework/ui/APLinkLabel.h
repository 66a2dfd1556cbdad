#pragma once
// A label that is a link: blue and underlined, opening its address with the desktop's program.
#include <QColor>
#include <QLabel>

#include <functional>
#include <string>

namespace orvex {

class TAPLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TAPLinkLabel(QWidget* parent = nullptr);

    QString URL;
    QColor ColorLinkDown{Qt::red};
    QColor ColorLinkUp{128, 0, 128};
    bool Visited = false;
    QColor ColorLink() const { return FColorLink; }
    void SetColorLink(const QColor& color);
    QColor CurrentColor() const { return palette().color(QPalette::WindowText); }
    // What opens the address; the desktop's opener unless replaced.
    std::function<bool(const std::string&)> Opener;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetFontColor(const QColor& color);
    QColor FColorLink{Qt::blue};
};

} // namespace orvex
