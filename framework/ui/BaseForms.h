#pragma once
// The common visual building blocks: the base form every window derives from, the OK/Cancel
// dialog base, the frame base with its link to the host's menus, the menu helpers over QAction,
// QMenu and QToolBar, and the shared module with icons and the language source.
#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QStringList>

#include <vector>

class QMenu;
class QTimer;

namespace orvex {

class TQFormLocalizer;
class TQLanguageSource;

// A form that knows which help topic its current state wants answers through this.
class IFormHelpContext {
public:
    virtual ~IFormHelpContext() = default;
    virtual int GetHelpContext() const = 0;
};

// There is no HTML Help here: asking for a topic does nothing.
void ShowHelpContext(int context);
// The help context of a widget (a dynamic property "helpContext"; 0 when unset).
int HelpContextOf(const QWidget* widget);
void SetHelpContext(QWidget* widget, int context);

class TfmBase : public QDialog {
    Q_OBJECT
public:
    explicit TfmBase(QWidget* parent = nullptr);
    ~TfmBase() override;

    TQFormLocalizer* FormLocalizer() const { return FFormLocalizer; }
    const std::vector<QAction*>& alForm() const { return FalForm; }
    QAction* aShowHelp() const { return FaShowHelp; }
    // Runs InitializeForm once; called before the form is first shown when nobody did.
    void Initialize();
    // The context that F1 shows now: the form's IFormHelpContext, else the focused control's
    // (or its nearest parent's) non-zero context, else the form's own.
    int CurrentHelpContext() const;
    void ShowHelp();

protected:
    virtual void InitializeForm() {}
    void showEvent(QShowEvent* event) override;
    QAction* AddFormAction(QAction* action);

private:
    TQFormLocalizer* FFormLocalizer;
    std::vector<QAction*> FalForm;
    QAction* FaShowHelp;
    bool FInitialized = false;
};

class TfmBaseDialog : public TfmBase {
    Q_OBJECT
public:
    explicit TfmBaseDialog(QWidget* parent = nullptr);

    QWidget* paDialog() const { return FpaDialog; }
    QWidget* paButtons() const { return FpaButtons; }
    QPushButton* bOk() const { return FbOk; }
    QPushButton* bCancel() const { return FbCancel; }
    QAction* aOK() const { return FaOK; }
    // Runs the update handler now (it also runs while the dialog is shown and after input).
    void UpdateActions();

protected:
    // Descendants enable aOK only when their input is complete; answer true when handled.
    virtual bool alDialogUpdate() { return true; }
    virtual void aOKExecute() {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FpaDialog;
    QWidget* FpaButtons;
    QFrame* FblButtons;
    QPushButton* FbOk;
    QPushButton* FbCancel;
    QAction* FaOK;
    QTimer* FUpdateTimer;
};

// Stands in for the host form's bar manager: named categories, and the menus and tool bars
// that frames add their items to.
class TBarManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QStringList Categories;
    std::vector<bool> CategoryVisible;
    // Actions added under each category, by index.
    std::vector<std::vector<QAction*>> CategoryItems;
};

class TBaseFrame : public QFrame {
    Q_OBJECT
public:
    explicit TBaseFrame(QWidget* parent = nullptr);
    const std::vector<QAction*>& alFrame() const { return FalFrame; }
    TBarManager* BarManager() const { return FBarManager; }
    virtual void SetBarManager(TBarManager* manager) { FBarManager = manager; }
    // Runs the update handler of the frame's actions.
    void UpdateActions() { alFrameUpdate(); }

protected:
    virtual bool alFrameUpdate() { return true; }
    QAction* AddFrameAction(QAction* action);

private:
    std::vector<QAction*> FalFrame;
    TBarManager* FBarManager = nullptr;
};

// Menu helpers: "item links" are a menu or a tool bar (any widget that takes actions).
class BarHelper {
public:
    // The category's index (letter case ignored); appended with the visibility when missing.
    static int GetBarCategory(TBarManager* manager, const QString& name, bool visible = true);
    // Appends the action to the links (a separator first for a new group) and files it under
    // the category; answers the action that stands for the bar button.
    static QAction* AddBarButton(QWidget* itemLinks, QAction* action, int categoryIndex, TBarManager* owner,
                                 bool beginGroup);
    // The same with a sub-menu bound to the action's text and icon; answers the sub-menu.
    static QMenu* AddBarSubItem(QWidget* itemLinks, QAction* action, int categoryIndex, TBarManager* owner,
                                bool beginGroup);
};

// The shared module: the language source and the programs' icon sets.
class TdmBase : public QObject {
    Q_OBJECT
public:
    explicit TdmBase(QObject* parent = nullptr);
    TQLanguageSource* LanguageSource() const { return FLanguageSource; }
    std::vector<QIcon> ilObjects, ilState, ilMenu, ilMenuDisabled;

private:
    TQLanguageSource* FLanguageSource;
};

} // namespace orvex
