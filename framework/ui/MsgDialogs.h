#pragma once
// The system's own message boxes: a dialog built at run time with the kind's icon, a
// word-wrapped text and a centred row of buttons, laid out from the font's letter W so that
// the box looks the same whatever the font; a variant with a check box and one with a text edit.
#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace orvex {

enum class TMsgDlgType : std::uint8_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Bit i of a button set stands for button i.
enum TMsgDlgBtn : std::uint8_t {
    mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};
using TMsgDlgButtons = std::uint32_t;
constexpr TMsgDlgButtons MsgButton(TMsgDlgBtn b) { return TMsgDlgButtons(1) << b; }
constexpr TMsgDlgButtons mbOKOnly = MsgButton(mbOK);
constexpr TMsgDlgButtons mbYesNo = MsgButton(mbYes) | MsgButton(mbNo);
constexpr TMsgDlgButtons mbOKCancel = MsgButton(mbOK) | MsgButton(mbCancel);
constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | MsgButton(mbCancel);

// Modal results.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
              mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

struct TButtonLists {
    QStringList Captions;
    std::vector<int> Results;
    int DefaultIndex = -1;
    int CancelIndex = -1;
};
// Captions and results in bit order; default is OK, else Yes; cancel is Cancel, else No.
TButtonLists BuildButtonLists(TMsgDlgButtons buttons);

// The kind's caption ("Warning", "Error", ...; the application title for the custom kind).
QString MsgDlgCaption(TMsgDlgType kind);

class TMessageDlgForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageDlgForm(QWidget* parent = nullptr);

    // Lays the box out; a result list shorter than the captions leaves the last buttons
    // without a result (pressing them does not close the box).
    void Arrange(const QString& text, TMsgDlgType kind, const QStringList& captions,
                 const std::vector<int>& results, int defaultIndex, int cancelIndex);

    QLabel* TextLabel() const { return FTextLabel; }
    QWidget* TextPanel() const { return FTextPanel; }
    QLabel* Image() const { return FImage; }
    const std::vector<QPushButton*>& Buttons() const { return FButtons; }
    int VerticalMargin() const { return FVerticalMargin; }
    int HorizontalMargin() const { return FHorizontalMargin; }
    int VerticalSpacing() const { return FVerticalSpacing; }
    int HorizontalSpacing() const { return FHorizontalSpacing; }
    int ButtonSpacing() const { return FButtonSpacing; }

protected:
    virtual void ArrangeExtra() {}
    // Widest line of the text in the label's font, capped at two thirds of the screen.
    int TextWidth(const QString& text) const;
    int MaxTextWidth() const;
    // Re-fits the label to its panel's width and the panel to the label's height.
    void FitLabel();
    void keyPressEvent(QKeyEvent* event) override;
    // The window's close button answers Cancel, as for any modal form.
    void reject() override { done(mrCancel); }

private:
    QWidget* FTextPanel;
    QLabel* FTextLabel;
    QLabel* FImage = nullptr;
    std::vector<QPushButton*> FButtons;
    int FCancelResult = -1; // -1: Escape does nothing
    int FVerticalMargin, FVerticalSpacing, FHorizontalMargin, FHorizontalSpacing, FButtonSpacing;
};

class TMessageCheckDlgForm : public TMessageDlgForm {
    Q_OBJECT
public:
    TMessageCheckDlgForm(const QString& checkCaption, bool checked, QWidget* parent = nullptr);
    QCheckBox* CheckBox() const { return FCheckBox; }

protected:
    void ArrangeExtra() override;

private:
    QString FCheckCaption;
    QCheckBox* FCheckBox;
};

class TInputQueryDlgForm : public TMessageDlgForm {
    Q_OBJECT
public:
    TInputQueryDlgForm(const QString& value, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return FEdit; }

protected:
    void ArrangeExtra() override;

private:
    QLineEdit* FEdit;
};

int ShowInfo(const std::string& text);
int ShowWarning(const std::string& text);
int ShowError(const std::string& text);
bool ConfirmYesNo(const std::string& text);
bool WarningYesNo(const std::string& text);
int ShowMessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons);
int MessageDlgCheck(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                    const std::string& checkCaption, bool& checked);
int MessageDlgCustom(const std::string& text, TMsgDlgType kind, const std::vector<std::string>& captions,
                     const std::vector<int>& results, int defaultIndex, int cancelIndex);
bool InputQueryDlg(const std::string& caption, const std::string& prompt, std::string& value);

// Headless code asks its questions through callbacks; these are the windowed answers.
// The commit question of the catalog scripts: a yes/no confirmation.
bool AskCommitQuestion(const std::string& message);
// The login prompt of databases and hosts: a small dialog with login and password.
bool ShowLoginDialog(const std::string& title, std::string& login, std::string& password);

// Every modal box passes through here before it runs, so tests can answer it.
using TModalHook = void (*)(QDialog& dialog);
void SetModalHook(TModalHook hook);
int ExecModal(QDialog& dialog);

} // namespace orvex
