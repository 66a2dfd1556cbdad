/*
 * Builds modal message, question, input and login boxes and turns the button pressed into a result
 * code. The free functions turn a button set into TButtonLists, create a form on the stack and
 * call Arrange, which measures the text and places icon, text panel and buttons by hand, without
 * Qt layouts. Arrange calls the virtual ArrangeExtra between the text and the buttons, so a
 * derived form can widen the panel or add a control and the button row follows. Arrange has to run
 * before ExecModal, which shows the box and returns the result. The login box stands apart: it is
 * a plain QDialog with Qt layouts, but it runs through ExecModal too.
 */
#include "framework/ui/MsgDialogs.h"

#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/ui/UiText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

struct TButtonInfo {
    const char* Key;
    const char* Caption;
    int Result;
};
// BuildButtonLists indexes this table by bit number, so the rows must keep the order of
// TMsgDlgBtn: mbOK is 2 and the OK row has index 2. A new button needs its enum value and its row
// at the same place. Help has mrNone, so Arrange connects no click to it and pressing it leaves
// the box open.
const TButtonInfo kButtons[] = {
    {"SMsgDlgYes", "&Yes", mrYes},          {"SMsgDlgNo", "&No", mrNo},
    {"SMsgDlgOK", "OK", mrOk},              {"SMsgDlgCancel", "Cancel", mrCancel},
    {"SMsgDlgAbort", "&Abort", mrAbort},    {"SMsgDlgRetry", "&Retry", mrRetry},
    {"SMsgDlgIgnore", "&Ignore", mrIgnore}, {"SMsgDlgAll", "&All", mrAll},
    {"SMsgDlgNoToAll", "N&o to All", mrNoToAll}, {"SMsgDlgYesToAll", "Yes to &All", mrYesToAll},
    {"SMsgDlgHelp", "&Help", mrNone},
};


// Null means no hook, and ExecModal then runs the dialog directly.
TModalHook gModalHook = nullptr;

QFont DialogFont()
{
    // The main window's font when there is one, as the boxes should match the program.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QWidget*>(w) && !qobject_cast<QDialog*>(w))
            return w->font();
    // Reached when no visible top-level window other than a dialog exists, for example for a box
    // shown before the main window.
    return QApplication::font();
}

} // namespace

// Walks the bits upwards, so the buttons come in enum order whatever order the caller combined
// them in. The two indexes are positions in the lists, not bit numbers: mbYesNoCancel has bits 0,
// 1 and 3, which gives three entries with Yes as the default at 0 and Cancel at 2. An index stays
// -1 when neither of its buttons is in the set, as CancelIndex does for mbOKOnly.
TButtonLists BuildButtonLists(TMsgDlgButtons buttons)
{
    TButtonLists lists;
    int okIndex = -1, yesIndex = -1, cancelIndex = -1, noIndex = -1;
    for (int bit = 0; bit <= mbHelp; ++bit) {
        if (!(buttons & MsgButton(TMsgDlgBtn(bit))))
            continue;
        const auto& info = kButtons[bit];
        // Taken before the caption is appended, so it is the position this button is about to get.
        const int index = int(lists.Captions.size());
        lists.Captions << Q(GetNamedString(info.Key, info.Caption));
        lists.Results.push_back(info.Result);
        if (bit == mbOK) okIndex = index;
        if (bit == mbYes) yesIndex = index;
        if (bit == mbCancel) cancelIndex = index;
        if (bit == mbNo) noIndex = index;
    }
    lists.DefaultIndex = okIndex >= 0 ? okIndex : yesIndex;
    lists.CancelIndex = cancelIndex >= 0 ? cancelIndex : noIndex;
    return lists;
}

QString MsgDlgCaption(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning: return Q(GetNamedString("SMsgDlgWarning", "Warning"));
    case TMsgDlgType::mtError: return Q(GetNamedString("SMsgDlgError", "Error"));
    case TMsgDlgType::mtInformation: return Q(GetNamedString("SMsgDlgInformation", "Information"));
    case TMsgDlgType::mtConfirmation: return Q(GetNamedString("SMsgDlgConfirm", "Confirm"));
    case TMsgDlgType::mtCustom: break;
    }
    return Q(ApplicationTitle());
}

TMessageDlgForm::TMessageDlgForm(QWidget* parent) : QDialog(parent)
{
    setLayoutDirection(QGuiApplication::layoutDirection());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    // The font has to be set before this, as all margins come from its metrics. A line height of
    // 16 and a W 11 wide give vertical margins of 16, horizontal ones of 11 and a gap of 5 between
    // buttons.
    const QFontMetrics fm(font());
    FVerticalMargin = FVerticalSpacing = fm.height();
    FHorizontalMargin = FHorizontalSpacing = fm.horizontalAdvance(QLatin1Char('W'));
    FButtonSpacing = FHorizontalMargin / 2;
    // The panel exists from here on so that derived constructors can put their own control into
    // it; its place and size come only with Arrange.
    FTextPanel = new QWidget(this);
    FTextPanel->setObjectName("TextPanel");
    FTextLabel = new QLabel(FTextPanel);
    FTextLabel->setObjectName("Message");
    FTextLabel->setWordWrap(true);
    FTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Shows the message literally; with Qt's automatic detection a text that looks like HTML would
    // be rendered as markup.
    FTextLabel->setTextFormat(Qt::PlainText);
    FTextLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

int TMessageDlgForm::MaxTextWidth() const
{
    // A screen 1920 wide allows 1280 pixels of text; 640 stands in when Qt reports no screen.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() * 2 / 3 : 640;
}

// Splitting at '\n' leaves the '\r' of a "\r\n" pair on the line, so it is removed before
// measuring. The extra pixel gives the widest line some slack against wrapping. A line beyond the
// cap is wrapped by the label, and an empty text gives 1.
int TMessageDlgForm::TextWidth(const QString& text) const
{
    const QFontMetrics fm(FTextLabel->font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(QString(line).remove(QLatin1Char('\r'))));
    return std::min(widest + 1, MaxTextWidth());
}

// The panel's width must be final here, as heightForWidth tells how tall the wrapped text becomes
// at that width. Call it again after each change of the panel's width. Qt's bottom() is top +
// height - 1, hence the + 1 here and wherever something is placed below or beside another widget.
void TMessageDlgForm::FitLabel()
{
    FTextLabel->setGeometry(0, 0, FTextPanel->width(), FTextLabel->heightForWidth(FTextPanel->width()));
    if (FTextLabel->height() <= 0)
        FTextLabel->setFixedHeight(QFontMetrics(FTextLabel->font()).height());
    FTextPanel->resize(FTextPanel->width(), FTextLabel->geometry().bottom() + 1);
}

// The steps depend on each other: the icon sets where the panel starts, the widths decide how the
// text wraps, the wrapped text and ArrangeExtra set the panel's height, and the buttons go below
// that. Call it once per form, as it creates the icon and the buttons and appends the latter to
// FButtons.
void TMessageDlgForm::Arrange(const QString& text, TMsgDlgType kind, const QStringList& captions,
                              const std::vector<int>& results, int defaultIndex, int cancelIndex)
{
    setWindowTitle(MsgDlgCaption(kind));

    int panelLeft = FHorizontalMargin;
    // SP_CustomBase serves as "no icon", and the panel then starts at the margin. With an icon and
    // margins of 11 it starts at 11 + 32 + 11 = 54.
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    switch (kind) {
    case TMsgDlgType::mtWarning: icon = QStyle::SP_MessageBoxWarning; break;
    case TMsgDlgType::mtError: icon = QStyle::SP_MessageBoxCritical; break;
    case TMsgDlgType::mtInformation: icon = QStyle::SP_MessageBoxInformation; break;
    case TMsgDlgType::mtConfirmation: icon = QStyle::SP_MessageBoxQuestion; break;
    case TMsgDlgType::mtCustom: break;
    }
    if (icon != QStyle::SP_CustomBase) {
        FImage = new QLabel(this);
        FImage->setObjectName("Image");
        FImage->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(32, 32));
        FImage->setGeometry(FHorizontalMargin, FVerticalMargin, 32, 32);
        panelLeft = FImage->geometry().right() + 1 + FHorizontalSpacing;
    }

    const QFontMetrics fm(font());
    const int buttonHeight = std::max(25, int(FVerticalMargin * 1.9));
    int buttonWidth = 0;
    for (const QString& c : captions)
        buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(QString(c).remove(QLatin1Char('&'))));
    buttonWidth = std::max(75, buttonWidth + 2 * FButtonSpacing);
    const int count = int(captions.size());
    // All buttons share one width, so the row follows from the count: three buttons of 75 with
    // gaps of 5 take 3 * 75 + 2 * 5 = 235, and with margins of 11 the box is at least 257 wide.
    const int rowWidth = count * buttonWidth + std::max(0, count - 1) * FButtonSpacing;
    const int minClientWidth = std::max(50, rowWidth + 2 * FHorizontalMargin);

    const int textWidth = TextWidth(text);
    const int clientWidth = std::max(minClientWidth, textWidth + panelLeft + FHorizontalMargin);
    resize(clientWidth, height());
    // The height of 10 is a placeholder; FitLabel replaces it once the text is set.
    FTextPanel->setGeometry(panelLeft, FVerticalMargin, clientWidth - panelLeft - FHorizontalMargin, 10);
    FTextLabel->setText(text);
    FitLabel();

    // A derived form may change the form's width and the panel's size here, so the button row is
    // computed from geometry read after this call.
    ArrangeExtra();

    int buttonTop = FTextPanel->geometry().bottom() + 1 + FVerticalSpacing;
    if (FImage)
        buttonTop = std::max(buttonTop, FImage->geometry().bottom() + 1 + FVerticalSpacing);
    const int finalWidth = width();
    int left = (finalWidth - rowWidth) / 2;
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(captions[i], this);
        button->setObjectName(QString("Button%1").arg(i));
        button->setGeometry(left, buttonTop, buttonWidth, buttonHeight);
        // Push buttons in a dialog are auto-default, which lets the focused one take over Enter.
        // Turned off, Enter stays with the button marked as default below.
        button->setAutoDefault(false);
        if (i < int(results.size()) && results[size_t(i)] != mrNone) {
            const int result = results[size_t(i)];
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        }
        if (i == defaultIndex) {
            button->setDefault(true);
            button->setFocus();
        }
        FButtons.push_back(button);
        left += buttonWidth + FButtonSpacing;
    }
    // A cancelIndex outside the results, -1 included, leaves -1 here.
    FCancelResult = -1;
    if (cancelIndex >= 0 && cancelIndex < int(results.size()))
        FCancelResult = results[size_t(cancelIndex)];
    setFixedSize(finalWidth, buttonTop + buttonHeight + FVerticalMargin);
}

void TMessageDlgForm::keyPressEvent(QKeyEvent* event)
{
    // Caught before QDialog sees it, as QDialog would call reject and that answers mrCancel even
    // in a box without a cancel button. In a Yes/No box Escape gives mrNo, because CancelIndex
    // falls back on No.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only a box with a cancel button answers Escape.
        if (FCancelResult >= 0)
            done(FCancelResult);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TMessageCheckDlgForm::TMessageCheckDlgForm(const QString& checkCaption, bool checked, QWidget* parent)
    : TMessageDlgForm(parent), FCheckCaption(checkCaption)
{
    // As a child of the text panel the check box moves with it and counts in the height above the
    // buttons.
    FCheckBox = new QCheckBox(TextPanel());
    FCheckBox->setObjectName("CheckBox");
    FCheckBox->setChecked(checked);
}

void TMessageCheckDlgForm::ArrangeExtra()
{
    // The 40 pixels leave room for the check mark beside the caption. The form grows by the same
    // amount as the panel, which keeps the right margin: a panel of 200 with 260 wanted widens
    // both by 60. The label is fitted again, since a wider text may need fewer lines.
    const int wanted = TextWidth(FCheckCaption) + 40;
    if (wanted >= TextPanel()->width()) {
        const int panelWidth = std::min(wanted, MaxTextWidth());
        const int grow = panelWidth - TextPanel()->width();
        if (grow > 0) {
            resize(width() + grow, height());
            TextPanel()->resize(panelWidth, TextPanel()->height());
            FitLabel();
        }
    }
    FCheckBox->setText(FCheckCaption);
    const int top = TextLabel()->geometry().bottom() + 1 + VerticalSpacing();
    FCheckBox->setGeometry(0, top, TextPanel()->width(), FCheckBox->sizeHint().height());
    // Stretches the panel over the check box, so that Arrange puts the buttons below it.
    TextPanel()->resize(TextPanel()->width(), FCheckBox->geometry().bottom() + 1);
}

TInputQueryDlgForm::TInputQueryDlgForm(const QString& value, QWidget* parent) : TMessageDlgForm(parent)
{
    FEdit = new QLineEdit(TextPanel());
    FEdit->setObjectName("Edit");
    FEdit->setText(value);
}

void TInputQueryDlgForm::ArrangeExtra()
{
    if (TextPanel()->width() < 250) {
        // InputQueryDlg uses the custom kind, which has no icon, so the panel starts at the margin
        // and two margins plus 250 leave exactly 250 for it.
        const int clientWidth = 2 * HorizontalMargin() + 250;
        resize(clientWidth, height());
        TextPanel()->resize(clientWidth - TextPanel()->x() - HorizontalMargin(), TextPanel()->height());
        FitLabel();
    }
    const int top = TextLabel()->geometry().bottom() + 1 + VerticalSpacing();
    FEdit->setGeometry(0, top, TextPanel()->width(), FEdit->sizeHint().height());
    TextPanel()->resize(TextPanel()->width(), std::max(TextLabel()->geometry().bottom(), FEdit->geometry().bottom()) + 1);
    FEdit->setFocus();
    FEdit->selectAll();
}

void SetModalHook(TModalHook hook) { gModalHook = hook; }

// The hook gets the finished dialog before it is shown. exec() resets the result and then runs its
// own event loop, so a hook that wants to answer the box has to schedule that, for example with a
// timer, rather than call done() directly.
int ExecModal(QDialog& dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    if (gModalHook)
        gModalHook(dialog);
    return dialog.exec();
}

namespace {

int RunBox(TMessageDlgForm& form, const std::string& text, TMsgDlgType kind, const TButtonLists& lists)
{
    form.Arrange(Q(text), kind, lists.Captions, lists.Results, lists.DefaultIndex, lists.CancelIndex);
    return ExecModal(form);
}

} // namespace

int ShowMessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    TMessageDlgForm form;
    return RunBox(form, text, kind, BuildButtonLists(buttons));
}

// With OK alone Escape does nothing, while the window's close button returns mrCancel, so the
// result of these three is not always mrOk.
int ShowInfo(const std::string& text) { return ShowMessageDlg(text, TMsgDlgType::mtInformation, mbOKOnly); }
int ShowWarning(const std::string& text) { return ShowMessageDlg(text, TMsgDlgType::mtWarning, mbOKOnly); }
int ShowError(const std::string& text) { return ShowMessageDlg(text, TMsgDlgType::mtError, mbOKOnly); }
// Anything but Yes counts as no: Escape gives mrNo and closing the window gives mrCancel.
bool ConfirmYesNo(const std::string& text) { return ShowMessageDlg(text, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes; }
bool WarningYesNo(const std::string& text) { return ShowMessageDlg(text, TMsgDlgType::mtWarning, mbYesNo) == mrYes; }

int MessageDlgCheck(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                    const std::string& checkCaption, bool& checked)
{
    TMessageCheckDlgForm form(Q(checkCaption), checked);
    const int result = RunBox(form, text, kind, BuildButtonLists(buttons));
    // Read back whichever button closed the box, so checked can change on Cancel too; a caller
    // that cares must look at the result first.
    checked = form.CheckBox()->isChecked();
    return result;
}

// Both indexes count captions from 0; -1 means no default button, or no answer to Escape.
int MessageDlgCustom(const std::string& text, TMsgDlgType kind, const std::vector<std::string>& captions,
                     const std::vector<int>& results, int defaultIndex, int cancelIndex)
{
    TMessageDlgForm form;
    QStringList list;
    for (const auto& c : captions)
        list << Q(c);
    form.Arrange(Q(text), kind, list, results, defaultIndex, cancelIndex);
    return ExecModal(form);
}

bool InputQueryDlg(const std::string& caption, const std::string& prompt, std::string& value)
{
    TInputQueryDlgForm form(Q(value));
    const auto lists = BuildButtonLists(mbOKCancel);
    form.Arrange(Q(prompt), TMsgDlgType::mtCustom, lists.Captions, lists.Results, lists.DefaultIndex,
                 lists.CancelIndex);
    // Must follow Arrange, which sets the application title for the custom kind.
    form.setWindowTitle(Q(caption));
    if (ExecModal(form) != mrOk)
        return false;
    value = form.Edit()->text().toStdString();
    return true;
}

bool AskCommitQuestion(const std::string& message) { return ConfirmYesNo(message); }

// login and password are changed only on OK. The password edit starts empty even when password
// already holds a text.
bool ShowLoginDialog(const std::string& title, std::string& login, std::string& password)
{
    QDialog dialog;
    dialog.setObjectName("LoginDialog");
    dialog.setWindowTitle(Q(title.empty() ? GetNamedString("SLoginCaption", "Database Login") : title));
    auto* form = new QFormLayout;
    auto* loginEdit = new QLineEdit(Q(login));
    loginEdit->setObjectName("Login");
    auto* passwordEdit = new QLineEdit;
    passwordEdit->setObjectName("Password");
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(Q(GetNamedString("SLoginName", "&User Name:")), loginEdit);
    form->addRow(Q(GetNamedString("SLoginPassword", "&Password:")), passwordEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The edits and buttons were made without a parent. Putting them into this layout makes them
    // children of the dialog, which deletes them when it leaves scope.
    auto* box = new QVBoxLayout(&dialog);
    box->addLayout(form);
    box->addWidget(buttons);
    dialog.setMinimumWidth(320);
    (login.empty() ? loginEdit : passwordEdit)->setFocus();
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    login = loginEdit->text().toStdString();
    password = passwordEdit->text().toStdString();
    return true;
}

} // namespace orvex
