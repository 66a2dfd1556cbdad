#pragma once
// The task editor: name, product, project and log files, and a recurring schedule or a single
// run of one task carrier, edited in place.
#include "framework/ui/BaseForms.h"
#include "framework/ui/FileEdits.h"
#include "scheduler/service/TaskModel.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QToolButton;

namespace orvex {

// A file edit with a drop-down of earlier names before its file-dialog button.
class TcxFilenameHCEdit : public TcxFilenameEdit {
    Q_OBJECT
public:
    explicit TcxFilenameHCEdit(QWidget* parent = nullptr);
    QStringList HistoryItems;
    QToolButton* DropDownButton() const { return FDropDown; }
    QMenu* HistoryMenu() const { return FMenu; }
    // Rebuilds the menu from HistoryItems; shows it below the edit when it has an entry.
    void ShowHistory();

private:
    void DropDownClick();
    QToolButton* FDropDown;
    QMenu* FMenu;
};

// Enables or disables the control and everything inside it.
void EnableControlTree(QWidget* control, bool enabled);

class TfmEditTask : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmEditTask(QWidget* parent = nullptr);

    void LoadTask(const TInterprocTask& task, bool isNew);
    void SaveTask(TInterprocTask& task) const;

    QLineEdit* teTaskName;
    QComboBox* cbApplication;
    TcxFilenameHCEdit* feProjectFile;
    TcxFilenameEdit* feLogFile;
    QRadioButton* rbRecurringExecution;
    QRadioButton* rbStartOnce;
    QWidget* paRecurring;
    QDateEdit* deStartDate;
    QSpinBox* seRepeatEach;
    QComboBox* cbRepeatPeriod;
    QLabel* lbExecutionTime;
    QTimeEdit* teExecutionTime;
    QCheckBox* cbRepeatUntil;
    QDateEdit* deRepeatUntil;
    QStackedWidget* pcRecurringSpec;
    QWidget* tsWeek;
    QWidget* tsHours;
    QWidget* tsEmpty;
    QWidget* tsMinutes;
    QCheckBox* cbWeekDays[7];
    QSpinBox* edStartOnMinute;
    QSpinBox* edStartOnSecond;
    QWidget* paRunOnce;
    QDateEdit* edRunOnceStartDate;
    QTimeEdit* edRunOnceStartTime;
    QCheckBox* cbDisabled;

    void UpdateControls();

protected:
    bool alDialogUpdate() override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillApplications();
    void FillRecentProjects();
    bool FIsNew = true;
};

// Runs the editor on the carrier; true when the user confirmed (the carrier then holds the
// new values).
bool EditTaskDialog(TInterprocTask& task, bool isNew, QWidget* parent = nullptr);

} // namespace orvex
