/*
 * Edits one scheduled task in a modal dialog and provides the file edit with a history menu that
 * the dialog uses. EditTaskDialog builds the form, LoadTask copies the task into the controls, and
 * SaveTask copies them back after OK. In between, UpdateControls matches the enabled controls and
 * the visible page to the chosen schedule, alDialogUpdate decides whether OK is available, and
 * done may still hold the dialog open. The application list is filled from TAppEnumerator, so the
 * products must be registered before the dialog is created.
 */
#include "scheduler/agent/EditTaskF.h"

#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "scheduler/agent/AgentDates.h"
#include "scheduler/agent/AgentEngine.h"
#include "scheduler/agent/AgentProducts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvex {

namespace {

// The role in which QComboBox keeps the data given to addItem and insertItem; findData searches
// the same role by default, so the product ids are stored and found under one role.
constexpr int kProductIdRole = Qt::UserRole;

// Used both to build the caption of a product that is not installed and to recognise that caption
// in done, so both places must take it from here.
std::string UnavailableSuffix() { return GetNamedString("sUnavailableTool", " (Not installed)"); }

// A spin box of a minute or second: a negative number typed in becomes 0 when it is taken.
class TSixtySpinBox : public QSpinBox {
public:
    explicit TSixtySpinBox(QWidget* parent = nullptr) : QSpinBox(parent) { setRange(0, 59); }

protected:
    // With a range starting at 0 the base class would refuse the minus sign as it is typed. A lone
    // "-" or a whole negative number such as "-5" is therefore Intermediate, which Qt later passes
    // to fixup, while "-x" is Invalid.
    QValidator::State validate(QString& text, int& pos) const override
    {
        const QString t = text.trimmed();
        if (t.startsWith('-')) {
            bool ok = false;
            const QString digits = t.mid(1);
            // The comma expression runs the conversion just for its success flag; the number
            // itself is not needed.
            if (digits.isEmpty() || (digits.toInt(&ok), ok))
                return QValidator::Intermediate;
            return QValidator::Invalid;
        }
        return QSpinBox::validate(text, pos);
    }
    // Runs when editing ends on text that is not yet acceptable: "-5" becomes "0", and other text
    // gets the base class treatment.
    void fixup(QString& text) const override
    {
        if (text.trimmed().startsWith('-'))
            text = QStringLiteral("0");
        else
            QSpinBox::fixup(text);
    }
};

} // namespace

// ---- file edit with a history drop-down

TcxFilenameHCEdit::TcxFilenameHCEdit(QWidget* parent) : TcxFilenameEdit(parent)
{
    FDropDown = new QToolButton(this);
    FDropDown->setObjectName("DropDownButton");
    // A click on the arrow leaves the keyboard focus where it was.
    FDropDown->setFocusPolicy(Qt::NoFocus);
    FDropDown->setArrowType(Qt::DownArrow);
    // Position 1 puts the arrow right after the first item of the base edit's row.
    if (auto* row = qobject_cast<QHBoxLayout*>(layout()))
        row->insertWidget(1, FDropDown);
    FMenu = new QMenu(this);
    FMenu->setObjectName("HistoryMenu");
    connect(FDropDown, &QToolButton::clicked, this, [this] { Guarded([this] { DropDownClick(); }); });
}

// The index -1 tells the handler that the drop-down was clicked and not one of the edit's own
// buttons. If the handler raises, ShowHistory is skipped and no menu opens.
void TcxFilenameHCEdit::DropDownClick()
{
    // The form's own handler fills the history first.
    if (OnButtonClick)
        OnButtonClick(*this, -1);
    ShowHistory();
}

// Rebuilds the menu from HistoryItems on each call, so entries of a previously chosen product do
// not linger. With an empty history nothing pops up.
void TcxFilenameHCEdit::ShowHistory()
{
    FMenu->clear();
    for (const QString& item : HistoryItems) {
        // No accelerator keys of its own: '&' in a path stays a character.
        QString caption = item;
        caption.replace('&', "&&");
        QAction* action = FMenu->addAction(caption);
        // The item is captured by value, since the history may be refilled later, and it is the
        // item and not the caption: a path with "R&D" must not come back as "R&&D".
        connect(action, &QAction::triggered, this, [this, item] { SetFileName(item); });
    }
    if (!FMenu->isEmpty())
        FMenu->popup(mapToGlobal(QPoint(0, height())));
}

// Sets the state on every nested widget, not just on the parent. In Qt a child that was disabled
// explicitly stays disabled when its parent is enabled, so a panel disabled here must also be
// enabled here. It overwrites individual states inside the panel, which therefore have to be set
// afterwards.
void EnableControlTree(QWidget* control, bool enabled)
{
    for (QObject* child : control->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            EnableControlTree(widget, enabled);
            widget->update();
        }
    control->setEnabled(enabled);
    control->update();
}

// ---- the dialog

TfmEditTask::TfmEditTask(QWidget* parent) : TfmBaseDialog(parent)
{
    setObjectName("fmEditTask");
    SetHelpContext(this, 1020);
    auto* box = new QVBoxLayout(paDialog());
    box->setContentsMargins(10, 10, 10, 6);

    auto* form = new QFormLayout;
    teTaskName = new QLineEdit;
    teTaskName->setObjectName("teTaskName");
    cbApplication = new QComboBox;
    cbApplication->setObjectName("cbApplication");
    feProjectFile = new TcxFilenameHCEdit;
    feProjectFile->setObjectName("feProjectFile");
    feProjectFile->SetKind(TDialogKind::dkOpen);
    feProjectFile->DefaultExt = "xml";
    feProjectFile->Filter =
        DialogFilter(GetNamedString("sProjectFilesFilter", "Project Files (*.xml)|*.xml|All Files (*.*)|*.*"));
    // A negative index comes from the history drop-down; other indexes need nothing from the form.
    feProjectFile->OnButtonClick = [this](TcxCustomFilenameEdit&, int index) {
        if (index < 0)
            FillRecentProjects();
    };
    feLogFile = new TcxFilenameEdit;
    feLogFile->setObjectName("feLogFile");
    feLogFile->SetKind(TDialogKind::dkSave);
    feLogFile->DefaultExt = "log";
    feLogFile->Filter = DialogFilter(GetNamedString("sLogFilesFilter", "Log Files (*.log)|*.log|All Files (*.*)|*.*"));
    form->addRow(T("sTaskName", "Task name"), teTaskName);
    form->addRow(T("sApplication", "Application"), cbApplication);
    form->addRow(T("sProjectFile", "Project file"), feProjectFile);
    form->addRow(T("sLogFile", "Log file"), feLogFile);
    box->addLayout(form);

    auto* schedule = new QGroupBox(T("sSchedule", "Schedule"));
    auto* scheduleBox = new QVBoxLayout(schedule);
    rbRecurringExecution = new QRadioButton(T("sRecurringExecution", "Recurring execution"));
    rbRecurringExecution->setObjectName("rbRecurringExecution");
    scheduleBox->addWidget(rbRecurringExecution);

    paRecurring = new QWidget;
    paRecurring->setObjectName("paRecurring");
    auto* recurring = new QGridLayout(paRecurring);
    recurring->setContentsMargins(20, 0, 0, 0);
    deStartDate = new QDateEdit;
    deStartDate->setObjectName("deStartDate");
    deStartDate->setCalendarPopup(true);
    seRepeatEach = new QSpinBox;
    seRepeatEach->setObjectName("seRepeatEach");
    seRepeatEach->setRange(1, 10000);
    seRepeatEach->setValue(1);
    cbRepeatPeriod = new QComboBox;
    cbRepeatPeriod->setObjectName("cbRepeatPeriod");
    // The periods are matched by their names, not by their position: UpdateControls and SaveTask
    // turn the chosen text back with RepeatPeriodFromName.
    for (TSchedulerTaskRepeatPeriod period : {rpMinute, rpHour, rpDay, rpWeek, rpMonth})
        cbRepeatPeriod->addItem(Q(RepeatPeriodName(period)));
    lbExecutionTime = new QLabel(T("sExecutionTime", "Execution time"));
    teExecutionTime = new QTimeEdit;
    teExecutionTime->setObjectName("teExecutionTime");
    teExecutionTime->setDisplayFormat("HH:mm:ss");
    cbRepeatUntil = new QCheckBox(T("sUntil", "Until"));
    cbRepeatUntil->setObjectName("cbRepeatUntil");
    deRepeatUntil = new QDateEdit;
    deRepeatUntil->setObjectName("deRepeatUntil");
    deRepeatUntil->setCalendarPopup(true);
    recurring->addWidget(new QLabel(T("sStartDate", "Start date")), 0, 0);
    recurring->addWidget(deStartDate, 0, 1);
    recurring->addWidget(new QLabel(T("sRepeatEach", "Repeat each")), 0, 2);
    recurring->addWidget(seRepeatEach, 0, 3);
    recurring->addWidget(cbRepeatPeriod, 0, 4);
    recurring->addWidget(lbExecutionTime, 1, 0);
    recurring->addWidget(teExecutionTime, 1, 1);
    recurring->addWidget(cbRepeatUntil, 1, 2);
    recurring->addWidget(deRepeatUntil, 1, 3, 1, 2);

    pcRecurringSpec = new QStackedWidget;
    pcRecurringSpec->setObjectName("pcRecurringSpec");
    tsWeek = new QWidget;
    tsWeek->setObjectName("tsWeek");
    auto* week = new QGridLayout(tsWeek);
    week->setContentsMargins(0, 4, 0, 0);
    week->addWidget(new QLabel(T("sSelectWeekDays", "Select the day(s) of the week below:")), 0, 0, 1, 4);
    // Each row holds the object name, the string key and the default text. The row index is also
    // cast to TSchedulerTaskWeekDay when a task is loaded or saved, so the order of the rows must
    // follow that type.
    const char* dayKeys[7][3] = {{"cbMonday", "sMonday", "Monday"},       {"cbTuesday", "sTuesday", "Tuesday"},
                                 {"cbWednesday", "sWednesday", "Wednesday"}, {"cbThursday", "sThursday", "Thursday"},
                                 {"cbFriday", "sFriday", "Friday"},         {"cbSaturday", "sSaturday", "Saturday"},
                                 {"cbSunday", "sSunday", "Sunday"}};
    for (int d = 0; d < 7; ++d) {
        cbWeekDays[d] = new QCheckBox(T(dayKeys[d][1], dayKeys[d][2]));
        cbWeekDays[d]->setObjectName(dayKeys[d][0]);
        // Row 0 holds the label, and the days follow four to a row: Thursday (3) lands in row 1,
        // column 3, and Friday (4) in row 2, column 0.
        week->addWidget(cbWeekDays[d], 1 + d / 4, d % 4);
    }
    tsHours = new QWidget;
    tsHours->setObjectName("tsHours");
    auto* hours = new QHBoxLayout(tsHours);
    hours->setContentsMargins(0, 4, 0, 0);
    edStartOnMinute = new TSixtySpinBox;
    edStartOnMinute->setObjectName("edStartOnMinute");
    hours->addWidget(new QLabel(T("sStartOnMinute", "Start on the minute")));
    hours->addWidget(edStartOnMinute);
    hours->addStretch(1);
    // Shown for the day and month periods, which have no settings of their own.
    tsEmpty = new QWidget;
    tsEmpty->setObjectName("tsEmpty");
    tsMinutes = new QWidget;
    tsMinutes->setObjectName("tsMinutes");
    auto* minutes = new QHBoxLayout(tsMinutes);
    minutes->setContentsMargins(0, 4, 0, 0);
    edStartOnSecond = new TSixtySpinBox;
    edStartOnSecond->setObjectName("edStartOnSecond");
    minutes->addWidget(new QLabel(T("sStartOnSecond", "Start on the second")));
    minutes->addWidget(edStartOnSecond);
    minutes->addStretch(1);
    // The pages are later chosen by pointer, so their order in the stack is free.
    for (QWidget* page : {tsWeek, tsHours, tsEmpty, tsMinutes})
        pcRecurringSpec->addWidget(page);
    pcRecurringSpec->setMinimumHeight(70);
    recurring->addWidget(pcRecurringSpec, 2, 0, 1, 5);
    scheduleBox->addWidget(paRecurring);

    rbStartOnce = new QRadioButton(T("sStartOnce", "Start once"));
    rbStartOnce->setObjectName("rbStartOnce");
    scheduleBox->addWidget(rbStartOnce);
    paRunOnce = new QWidget;
    paRunOnce->setObjectName("paRunOnce");
    auto* once = new QHBoxLayout(paRunOnce);
    once->setContentsMargins(20, 0, 0, 0);
    edRunOnceStartDate = new QDateEdit;
    edRunOnceStartDate->setObjectName("edRunOnceStartDate");
    edRunOnceStartDate->setCalendarPopup(true);
    edRunOnceStartTime = new QTimeEdit;
    edRunOnceStartTime->setObjectName("edRunOnceStartTime");
    edRunOnceStartTime->setDisplayFormat("HH:mm:ss");
    once->addWidget(new QLabel(T("sStartDate", "Start date")));
    once->addWidget(edRunOnceStartDate);
    once->addWidget(new QLabel(T("sStartTime", "Start time")));
    once->addWidget(edRunOnceStartTime);
    once->addStretch(1);
    scheduleBox->addWidget(paRunOnce);
    box->addWidget(schedule);

    cbDisabled = new QCheckBox(T("sDisabled", "Disabled"));
    cbDisabled->setObjectName("cbDisabled");
    box->addWidget(cbDisabled);
    box->addStretch(1);

    // Creation: today, now, a month from now, Minute, the products.
    const TDateTime now = NowDateTime();
    // The date and time fields share one reading of the clock, so they cannot fall on two sides of
    // midnight. LoadTask replaces these values with those of the task.
    deStartDate->setDate(DateOf(now));
    cbRepeatPeriod->setCurrentText(Q(RepeatPeriodName(rpMinute)));
    teExecutionTime->setTime(TimeOf(now));
    deRepeatUntil->setDate(DateOf(now).addDays(30));
    edRunOnceStartDate->setDate(DateOf(now));
    edRunOnceStartTime->setTime(TimeOf(now));
    rbRecurringExecution->setChecked(true);
    FillApplications();

    connect(cbRepeatPeriod, &QComboBox::currentTextChanged, this, [this] { UpdateControls(); });
    // The clicked signal comes from the user's click and not from setChecked, which is why
    // LoadTask has to call UpdateControls itself.
    connect(rbRecurringExecution, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    connect(rbStartOnce, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    connect(cbRepeatUntil, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    UpdateControls();
    resize(560, 470);
}

// Lists the offered products with the installed ones on top. Installed products are inserted at
// the front and the others appended, so with A and B installed and C not, the list order A, B, C
// gives B, A, C.
void TfmEditTask::FillApplications()
{
    cbApplication->blockSignals(true);
    cbApplication->clear();
    bool anyInstalled = false;
    for (const TBaseAppConsts* consts : TAppEnumerator::List()) {
        // Leaves out products that do not want to be shown in the agent and those whose company is
        // TZantorCompany.
        if (!consts->ShowInAgent() || dynamic_cast<const TZantorCompany*>(&consts->CompanyClass()))
            continue;
        const std::int32_t id = consts->ProductId();
        if (TAppComServers::IsProductInstalled(id)) {
            cbApplication->insertItem(0, Q(consts->ProductTitle()), id);
            anyInstalled = true;
        } else {
            cbApplication->addItem(Q(consts->ProductTitle() + UnavailableSuffix()), id);
        }
    }
    // Index 0 is an installed product whenever there is one. Otherwise the selection is cleared
    // explicitly, because Qt selects the first item added to an empty combo box.
    cbApplication->setCurrentIndex(anyInstalled ? 0 : -1);
    cbApplication->blockSignals(false);
}

// Derives the whole state from the current controls, so it can follow a change in any order. The
// two panels are switched first and the finer rules after them, since EnableControlTree would
// otherwise overwrite those.
void TfmEditTask::UpdateControls()
{
    const TSchedulerTaskRepeatPeriod period = RepeatPeriodFromName(cbRepeatPeriod->currentText().toStdString());
    switch (period) {
    case rpWeek: pcRecurringSpec->setCurrentWidget(tsWeek); break;
    case rpHour: pcRecurringSpec->setCurrentWidget(tsHours); break;
    case rpMinute: pcRecurringSpec->setCurrentWidget(tsMinutes); break;
    default: pcRecurringSpec->setCurrentWidget(tsEmpty); break;
    }
    const bool recurring = rbRecurringExecution->isChecked();
    EnableControlTree(paRecurring, recurring);
    EnableControlTree(paRunOnce, rbStartOnce->isChecked());
    // The execution time applies to day, week and month periods. With "each hour" it is greyed,
    // and the start minute on the hours page is used for input instead.
    const bool timed = recurring && (period == rpDay || period == rpWeek || period == rpMonth);
    lbExecutionTime->setEnabled(timed);
    teExecutionTime->setEnabled(timed);
    deRepeatUntil->setEnabled(recurring && cbRepeatUntil->isChecked());
    UpdateActions();
}

// Fills the controls from the task and remembers whether it is new, which showEvent needs for the
// focus. The name can be typed only for a new task.
void TfmEditTask::LoadTask(const TInterprocTask& task, bool isNew)
{
    FIsNew = isNew;
    setWindowTitle(isNew ? T("sNewTask", "Add Scheduled Task") : T("sEditTask", "Edit Scheduled Task"));
    teTaskName->setEnabled(isNew);
    const TSchedulerTask& s = task.Schedule;
    const TTaskAction& a = task.Action;
    teTaskName->setText(Q(s.Name));
    // A negative id keeps the selection made by FillApplications. An id that no registered product
    // has clears it, and OK then stays disabled until the user picks an application.
    if (a.ToolID >= 0) {
        if (const TBaseAppConsts* consts = TAppEnumerator::FindByProductId(a.ToolID)) {
            int index = cbApplication->findData(a.ToolID);
            // A registered product may be absent from the list, as the Zantor edition (1000) is.
            // It is appended for this dialog so that editing its task does not change the product;
            // its caption has no suffix, so done asks nothing.
            if (index < 0) {
                cbApplication->addItem(Q(consts->ProductTitle()), a.ToolID);
                index = cbApplication->count() - 1;
            }
            cbApplication->setCurrentIndex(index);
        } else {
            cbApplication->setCurrentIndex(-1);
        }
    }
    feProjectFile->SetFileName(Q(a.ProjectFile));
    feLogFile->SetFileName(Q(a.LogFile));
    cbDisabled->setChecked(s.Disabled);
    deStartDate->setDate(DateOf(s.StartDate));
    seRepeatEach->setValue(s.RepeatInterval);
    cbRepeatPeriod->setCurrentText(Q(RepeatPeriodName(s.RepeatPeriod)));
    teExecutionTime->setTime(TimeOf(s.ExecuteTime));
    cbRepeatUntil->setChecked(s.FinishByDate);
    deRepeatUntil->setDate(DateOf(s.FinishDate));
    // Qt ignores unchecking the checked button of an exclusive pair. For a run-once task this call
    // therefore changes nothing, and checking rbStartOnce next is what moves the selection.
    rbRecurringExecution->setChecked(s.TaskType == ttRecurring);
    rbStartOnce->setChecked(s.TaskType == ttRunOnce);
    edRunOnceStartDate->setDate(DateOf(s.RunOnceDate));
    edRunOnceStartTime->setTime(TimeOf(s.RunOnceDate));
    for (int d = 0; d < 7; ++d)
        cbWeekDays[d]->setChecked(s.WeekDays.Contains(static_cast<TSchedulerTaskWeekDay>(d)));
    edStartOnMinute->setValue(s.StartAtMinute);
    edStartOnSecond->setValue(s.StartAtSecond);
    UpdateControls();
}

// Writes the controls of both schedule kinds whatever the chosen one is, so the settings of the
// kind not in use are kept with the task. Fields not assigned here keep the values the caller
// passed in.
void TfmEditTask::SaveTask(TInterprocTask& task) const
{
    TSchedulerTask& s = task.Schedule;
    TTaskAction& a = task.Action;
    s.Name = teTaskName->text().toStdString();
    // With no application selected the id becomes 0.
    a.ToolID = cbApplication->currentIndex() >= 0 ? cbApplication->currentData(kProductIdRole).toInt() : 0;
    a.ProjectFile = feProjectFile->FileName().toStdString();
    a.LogFile = feLogFile->FileName().toStdString();
    s.Disabled = cbDisabled->isChecked();
    s.StartDate = DateTimeOf(deStartDate->date(), QTime(0, 0));
    s.RepeatInterval = seRepeatEach->value();
    s.RepeatPeriod = RepeatPeriodFromName(cbRepeatPeriod->currentText().toStdString());
    // Only the time of day matters here; the date is day zero of Delphi-style date counting, and
    // LoadTask reads back just the time.
    s.ExecuteTime = DateTimeOf(QDate(1899, 12, 30), teExecutionTime->time());
    s.FinishByDate = cbRepeatUntil->isChecked();
    s.FinishDate = DateTimeOf(deRepeatUntil->date(), QTime(0, 0));
    s.TaskType = rbRecurringExecution->isChecked() ? ttRecurring : ttRunOnce;
    s.RunOnceDate = DateTimeOf(edRunOnceStartDate->date(), edRunOnceStartTime->time());
    // Starts from an empty set, so days that were unticked drop out of the task.
    TSchedulerTaskWeekDays days;
    for (int d = 0; d < 7; ++d)
        if (cbWeekDays[d]->isChecked())
            days.Include(static_cast<TSchedulerTaskWeekDay>(d));
    s.WeekDays = days;
    s.StartAtMinute = edStartOnMinute->value();
    s.StartAtSecond = edStartOnSecond->value();
}

bool TfmEditTask::alDialogUpdate()
{
    // Names and paths made only of blanks count as empty. The application's text is empty when
    // nothing is selected.
    bool ok = !teTaskName->text().trimmed().isEmpty() && !feProjectFile->FileName().trimmed().isEmpty() &&
              !cbApplication->currentText().isEmpty();
    if (ok && pcRecurringSpec->currentWidget() == tsWeek) {
        bool anyDay = false;
        for (QCheckBox* day : cbWeekDays)
            anyDay |= day->isChecked();
        ok = anyDay;
    }
    aOK()->setEnabled(ok);
    return true;
}

// Accepting and rejecting both end here in Qt. For an accepted task whose product is marked as not
// installed the user is asked first; on "no" the base method is not called, so the dialog stays
// open with its entries.
void TfmEditTask::done(int result)
{
    if (result == QDialog::Accepted) {
        const std::string text = cbApplication->currentText().toStdString();
        const std::string suffix = UnavailableSuffix();
        if (const auto at = text.find(suffix); at != std::string::npos) {
            // Cuts the suffix to get the bare title for the message: "X (Not installed)" gives
            // "X".
            const std::string product = QString::fromStdString(text.substr(0, at)).trimmed().toStdString();
            if (!ConfirmYesNo(FormatNamedString("sUnavailableToolWarning",
                                                "%s is not installed on your computer and the task will be "
                                                "failed.\n\nDo you wish to continue anyway?",
                                                product)))
                return;
        }
    }
    TfmBaseDialog::done(result);
}

void TfmEditTask::showEvent(QShowEvent* event)
{
    TfmBaseDialog::showEvent(event);
    // A new task starts in the name with its text selected, so typing replaces it. For an existing
    // task the name is disabled and cannot take the focus, so the application gets it.
    if (FIsNew) {
        teTaskName->setFocus();
        teTaskName->selectAll();
    } else {
        cbApplication->setFocus();
    }
}

void TfmEditTask::FillRecentProjects()
{
    // Cleared before the checks and the query, so no selection, an unknown product or a raised
    // error leaves an empty history and not that of another product.
    feProjectFile->HistoryItems.clear();
    if (cbApplication->currentIndex() < 0)
        return;
    const int id = cbApplication->currentData(kProductIdRole).toInt();
    if (!TAppEnumerator::FindByProductId(id))
        return;
    std::vector<std::string> projects;
    TAppComServers::FillRecentProjects(id, projects);
    for (const std::string& project : projects)
        feProjectFile->HistoryItems << Q(project);
}

// Returns true only after OK, with the changes written to the task; when the user cancels, the
// task is left untouched.
bool EditTaskDialog(TInterprocTask& task, bool isNew, QWidget* parent)
{
    TfmEditTask dialog(parent);
    dialog.LoadTask(task, isNew);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    dialog.SaveTask(task);
    return true;
}

} // namespace orvex
