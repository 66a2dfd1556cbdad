/*
 * Gives windows their shared behaviour: one-time initialisation on first show, F1 help, an
 * OK/Cancel frame, and helpers that fill menus and tool bars. Descendants plug in through virtual
 * methods: showEvent reaches InitializeForm, the OK button reaches aOKExecute, and input events
 * reach alDialogUpdate through a timer. The state of aOK drives the OK button, not the other way
 * round. Action lists and bar categories hold plain pointers, so the actions must outlive them.
 */
#include "framework/ui/BaseForms.h"

#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/ui/QLocal.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

namespace orvex {

namespace {
}

void ShowHelpContext(int) {}

int HelpContextOf(const QWidget* widget) { return widget ? widget->property("helpContext").toInt() : 0; }

void SetHelpContext(QWidget* widget, int context) { widget->setProperty("helpContext", context); }

TfmBase::TfmBase(QWidget* parent) : QDialog(parent)
{
    setLayoutDirection(Qt::LeftToRight);
    FFormLocalizer = new TQFormLocalizer(this);
    FFormLocalizer->setObjectName("FormLocalizer");
    FaShowHelp = AddFormAction(new QAction(Q(GetNamedString("SHelpAction", "&Help")), this));
    FaShowHelp->setObjectName("aShowHelp");
    FaShowHelp->setShortcut(QKeySequence(Qt::Key_F1));
    FaShowHelp->setShortcutContext(Qt::WindowShortcut);
    connect(FaShowHelp, &QAction::triggered, this, [this] { Guarded([this] { ShowHelp(); }); });
}

TfmBase::~TfmBase() = default;

// Adding the action to the widget makes its shortcut work in the form; the list serves alForm.
// Neither takes ownership, so the caller gives the action a parent.
QAction* TfmBase::AddFormAction(QAction* action)
{
    addAction(action);
    FalForm.push_back(action);
    return action;
}

void TfmBase::Initialize()
{
    if (FInitialized)
        return;
    // Set first, so that a nested call, or a later one after InitializeForm has thrown, does not
    // run it again.
    FInitialized = true;
    InitializeForm();
}

void TfmBase::showEvent(QShowEvent* event)
{
    // InitializeForm is virtual, so it runs from here and not from the constructor, where a
    // descendant's override would not be reached yet.
    Guarded([this] { Initialize(); });
    QDialog::showEvent(event);
}

int TfmBase::CurrentHelpContext() const
{
    if (auto* ctx = dynamic_cast<const IFormHelpContext*>(this))
        return ctx->GetHelpContext();
    // Walks from the focused control outwards and stops at the first non-zero context: an edit
    // with 0 inside a group with 12 gives 12, even if the form has 5.
    for (const QWidget* w = focusWidget(); w && w != this; w = w->parentWidget())
        if (const int context = HelpContextOf(w))
            return context;
    return HelpContextOf(this);
}

void TfmBase::ShowHelp() { ShowHelpContext(CurrentHelpContext()); }

TfmBaseDialog::TfmBaseDialog(QWidget* parent) : TfmBase(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    FpaDialog = new QWidget(this);
    FpaDialog->setObjectName("paDialog");
    FpaButtons = new QWidget(this);
    FpaButtons->setObjectName("paButtons");
    FpaButtons->setFixedHeight(46);
    box->addWidget(FpaDialog, 1);
    box->addWidget(FpaButtons);

    auto* buttonsBox = new QVBoxLayout(FpaButtons);
    buttonsBox->setContentsMargins(0, 0, 0, 0);
    FblButtons = new QFrame(FpaButtons);
    FblButtons->setObjectName("blButtons");
    FblButtons->setFrameShape(QFrame::HLine);
    FblButtons->setFrameShadow(QFrame::Sunken);
    buttonsBox->addWidget(FblButtons);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 4, 8, 8);
    row->addStretch(1);
    FaOK = new QAction(Q(GetNamedString("SOKAction", "&OK")), this);
    FaOK->setObjectName("aOK");
    FbOk = new QPushButton(FaOK->text(), FpaButtons);
    FbOk->setObjectName("bOk");
    FbOk->setDefault(true);
    FbOk->setMinimumWidth(75);
    FbCancel = new QPushButton(Q(GetNamedString("SCancelButton", "&Cancel")), FpaButtons);
    FbCancel->setObjectName("bCancel");
    FbCancel->setMinimumWidth(75);
    row->addWidget(FbOk);
    row->addWidget(FbCancel);
    buttonsBox->addLayout(row);

    // The OK button follows its action: enabled state and text.
    connect(FaOK, &QAction::changed, FbOk, [this] {
        FbOk->setEnabled(FaOK->isEnabled());
        FbOk->setText(FaOK->text());
    });
    connect(FbOk, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            if (!FaOK->isEnabled())
                return;
            // Runs before closing: if it throws, done is skipped and the dialog stays open.
            aOKExecute();
            done(QDialog::Accepted);
        });
    });
    connect(FbCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // Actions are brought up to date after input, as the program idles.
    FUpdateTimer = new QTimer(this);
    FUpdateTimer->setSingleShot(true);
    FUpdateTimer->setInterval(0);
    connect(FUpdateTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    // Installed last because eventFilter uses FUpdateTimer; on the application object it sees the
    // events of other windows too.
    qApp->installEventFilter(this);
}

void TfmBaseDialog::UpdateActions()
{
    Guarded([this] { alDialogUpdate(); });
}

bool TfmBaseDialog::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn:
    case QEvent::Show:
        // A timer that is already running is left alone, so a burst of events leads to one update;
        // the events themselves are passed on.
        if (isVisible() && !FUpdateTimer->isActive())
            FUpdateTimer->start();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

TBaseFrame::TBaseFrame(QWidget* parent) : QFrame(parent) {}

QAction* TBaseFrame::AddFrameAction(QAction* action)
{
    addAction(action);
    FalFrame.push_back(action);
    return action;
}

int BarHelper::GetBarCategory(TBarManager* manager, const QString& name, bool visible)
{
    for (int i = 0; i < manager->Categories.size(); ++i)
        if (manager->Categories[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    // The three lists share one index and must grow together. With File and Edit present, "edit"
    // gives 1 and "View" is appended as 2; visible has no effect on a category that exists.
    manager->Categories << name;
    manager->CategoryVisible.push_back(visible);
    manager->CategoryItems.emplace_back();
    return int(manager->Categories.size()) - 1;
}

namespace {
void FileUnder(TBarManager* owner, int categoryIndex, QAction* action)
{
    // With a null owner or an index such as -1 the action still appears in the links but is filed
    // nowhere.
    if (owner && categoryIndex >= 0 && categoryIndex < int(owner->CategoryItems.size()))
        owner->CategoryItems[size_t(categoryIndex)].push_back(action);
}
} // namespace

QAction* BarHelper::AddBarButton(QWidget* itemLinks, QAction* action, int categoryIndex, TBarManager* owner,
                                 bool beginGroup)
{
    // The separator is skipped on empty links, so that a menu does not start with one; it is not
    // filed under the category.
    if (beginGroup && !itemLinks->actions().isEmpty()) {
        auto* separator = new QAction(itemLinks);
        separator->setSeparator(true);
        itemLinks->addAction(separator);
    }
    itemLinks->addAction(action);
    FileUnder(owner, categoryIndex, action);
    return action;
}

QMenu* BarHelper::AddBarSubItem(QWidget* itemLinks, QAction* action, int categoryIndex, TBarManager* owner,
                                bool beginGroup)
{
    auto* menu = new QMenu(action->text(), itemLinks);
    menu->setIcon(action->icon());
    // The menu is the connection's context, so the connection ends with it. What goes into the
    // links is the menu's own action, so changes to the caller's action must be copied across.
    QObject::connect(action, &QAction::changed, menu, [menu, action] {
        menu->setTitle(action->text());
        menu->setIcon(action->icon());
        menu->menuAction()->setEnabled(action->isEnabled());
        menu->menuAction()->setVisible(action->isVisible());
    });
    AddBarButton(itemLinks, menu->menuAction(), categoryIndex, owner, beginGroup);
    return menu;
}

TdmBase::TdmBase(QObject* parent) : QObject(parent)
{
    FLanguageSource = new TQLanguageSource(this);
    FLanguageSource->setObjectName("LanguageSource");
    // Without constants the display name is left as it was.
    if (const TBaseAppConsts* consts = AppConsts())
        QApplication::setApplicationDisplayName(Q(consts->ProductTitle()));
}

} // namespace orvex
