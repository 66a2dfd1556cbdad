/*
 * Builds a three-page dialog for the SELECT options, the INTO file clause, and LIMIT with the lock
 * clause, and moves them between the query and the controls. FEditor holds the values as loaded;
 * Gathered returns a copy of it overlaid with the control states. That copy serves UpdateEnabled,
 * which asks it what may be edited, as well as ValidateControls and SaveToObject. Neither the
 * click handlers nor Gathered write to FEditor, so it changes only in LoadFromObject.
 */
#include "querybuilder/control/ui/dialects/QueryPropsMYForm.h"

#include "querybuilder/control/QueryModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvex {

using namespace formkit;

namespace {

// Radio pairs that sit in one group box with other controls need their own group.
void Pair(QWidget* owner, QRadioButton* a, QRadioButton* b)
{
    // A QButtonGroup is exclusive by default, so checking one button unchecks the other. The group
    // does not own its buttons; owner deletes the group.
    auto* group = new QButtonGroup(owner);
    group->addButton(a);
    group->addButton(b);
}

} // namespace

TtlQueryPropsMYForm::TtlQueryPropsMYForm(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("tlQueryPropsMYForm");
    setWindowTitle(Text("tlQBQueryProperties", u"Query Properties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    FpcMain = new QTabWidget(this);
    FpcMain->setObjectName("pcMain");
    FpcMain->setFixedHeight(300);

    // The pages start without a parent; addTab hands each one to the tab widget, which makes its
    // controls descendants of this form.
    FtsOptions = new QWidget;
    FtsOptions->setObjectName("tsOptions");
    QGroupBox* options = Group(FtsOptions, "GroupBox1", "Options", QRect(8, 6, 380, 190));
    FcbHighPriority = Check(options, "cbHighPriority", "HIGH_PRIORITY", QRect(12, 22, 180, 20));
    FcbStraightJoin = Check(options, "cbStraightJoin", "STRAIGHT_JOIN", QRect(12, 46, 180, 20));
    FcbBigResult = Check(options, "cbBigResult", "SQL_BIG_RESULT", QRect(12, 70, 180, 20));
    FcbBufferResult = Check(options, "cbBufferResult", "SQL_BUFFER_RESULT", QRect(12, 94, 180, 20));
    FcbSmallResult = Check(options, "cbSmallResult", "SQL_SMALL_RESULT", QRect(12, 118, 180, 20));
    FcbCalcFoundRows = Check(options, "cbCalcFoundRows", "SQL_CALC_FOUND_ROWS", QRect(12, 142, 190, 20));
    FcbCacheOp = Check(options, "cbCacheOp", "Cache Option:", QRect(206, 22, 160, 20));
    FrbCache = Radio(options, "rbCache", "SQL_CACHE", QRect(222, 46, 150, 20));
    FrbNoCache = Radio(options, "rbNoCache", "SQL_NO_CACHE", QRect(222, 70, 150, 20));
    // One button of each pair is checked from the start, so Gathered finds a definite choice even
    // before a load. Checking the other one later moves the mark.
    FrbCache->setChecked(true);
    QGroupBox* groupBy = Group(FtsOptions, "GroupBox2", "GROUP BY", QRect(8, 202, 380, 56));
    Label(groupBy, "Label1", "", QRect(12, 24, 4, 20));
    FcbGroupByWithRollup = Check(groupBy, "cbGroupByWithRollup", "WITH ROLLUP", QRect(12, 24, 180, 20));
    FpcMain->addTab(FtsOptions, "General");

    FtsSelectInto = new QWidget;
    FtsSelectInto->setObjectName("tsSelectInto");
    QGroupBox* into = Group(FtsSelectInto, "GroupBox3", "", QRect(8, 6, 380, 252));
    FcbInto = Check(into, "cbInto", "INTO", QRect(12, 14, 80, 20));
    FrbOutFile = Radio(into, "rbOutFile", "OUTFILE", QRect(96, 14, 100, 20));
    FrbDumpFile = Radio(into, "rbDumpFile", "DUMPFILE", QRect(200, 14, 110, 20));
    FrbOutFile->setChecked(true);
    FeFileName = Edit(into, "eFileName", QRect(12, 40, 356, 24), "filename.dat");
    Label(into, "Label2", "FIELDS", QRect(12, 72, 80, 20));
    Bevel(into, "Bevel1", QRect(12, 92, 356, 84));
    FcbFTerminated = Check(into, "cbFTerminated", "TERMINATED BY", QRect(20, 98, 140, 20));
    // The literal is two characters, a backslash and the letter t, not a tab. The field shows the
    // escape as it would be typed in SQL; the "\\n" below works the same way, and "\\\\" gives two
    // backslashes.
    FeFTerm = Edit(into, "eFTerm", QRect(164, 96, 80, 22), "\\t");
    FcbFEnclosed = Check(into, "cbFEnclosed", "ENCLOSED BY", QRect(20, 124, 140, 20));
    FeFEnc = Edit(into, "eFEnc", QRect(164, 122, 80, 22));
    FcbFEnclosedOpt = Check(into, "cbFEnclosedOpt", "OPTIONALLY", QRect(252, 124, 110, 20));
    FcbFEscaped = Check(into, "cbFEscaped", "ESCAPED BY", QRect(20, 150, 140, 20));
    FeFEsc = Edit(into, "eFEsc", QRect(164, 148, 80, 22), "\\\\");
    Label(into, "Label3", "LINES", QRect(12, 182, 80, 20));
    Bevel(into, "Bevel2", QRect(12, 200, 356, 46));
    FcbRStarting = Check(into, "cbRStarting", "STARTING BY", QRect(20, 202, 140, 20));
    FeRStart = Edit(into, "eRStart", QRect(164, 200, 80, 22));
    FcbRTerminated = Check(into, "cbRTerminated", "TERMINATED BY", QRect(20, 224, 140, 20));
    FeRTerm = Edit(into, "eRTerm", QRect(164, 222, 80, 22), "\\n");
    FpcMain->addTab(FtsSelectInto, "INTO Clause");

    FtsLock = new QWidget;
    FtsLock->setObjectName("tsLock");
    QGroupBox* limit = Group(FtsLock, "GroupBox4", "", QRect(8, 6, 380, 84));
    FcbLimit = Check(limit, "cbLimit", "LIMIT", QRect(12, 16, 100, 20));
    FeLimit = Edit(limit, "eLimit", QRect(116, 14, 150, 24), "0");
    FcbOffset = Check(limit, "cbOffset", "OFFSET", QRect(12, 50, 100, 20));
    FeOffset = Edit(limit, "eOffset", QRect(116, 48, 150, 24), "0");
    QGroupBox* lock = Group(FtsLock, "GroupBox5", "", QRect(8, 100, 380, 84));
    FcbLock = Check(lock, "cbLock", "LOCK", QRect(12, 16, 100, 20));
    FrbLockForUpdate = Radio(lock, "rbLockForUpdate", "FOR UPDATE", QRect(116, 16, 200, 20));
    FrbLockInShareMode = Radio(lock, "rbLockInShareMode", "IN SHARE MODE", QRect(116, 44, 200, 20));
    FrbLockForUpdate->setChecked(true);
    // "&&" shows one ampersand.
    FpcMain->addTab(FtsLock, "LIMIT && LOCK");

    // Joined after the defaults are set; a group takes over the button that is already checked.
    Pair(this, FrbCache, FrbNoCache);
    Pair(this, FrbOutFile, FrbDumpFile);
    Pair(this, FrbLockForUpdate, FrbLockInShareMode);

    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    column->addWidget(FpcMain);
    column->addWidget(FpButtons);

    // findChildren searches all levels, so this reaches the boxes on the three pages. It has to
    // come after the last box is made and the last page is added, or the boxes left out would not
    // refresh the enabled states.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // Of the radio buttons, just the file kind is connected: it bears on the OUTFILE options,
    // whereas the cache and lock choices switch no other control.
    for (QRadioButton* radio : {FrbOutFile, FrbDumpFile})
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    UpdateEnabled();
    setFixedSize(404, 300 + 34);
    AddLocalizer(this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption"});
}

// Takes a fresh snapshot of the controls and sets enabled flags from it, without changing a tick
// or a text. It can therefore run at any moment, even halfway through LoadFromObject, where each
// setChecked that changes a box triggers it.
void TtlQueryPropsMYForm::UpdateEnabled()
{
    // The editor states the rules; the dialog only mirrors them.
    const TMySQLQueryProperties e = Gathered();
    FrbCache->setEnabled(e.CacheChoiceEnabled());
    FrbNoCache->setEnabled(e.CacheChoiceEnabled());
    FrbOutFile->setEnabled(e.Into);
    FrbDumpFile->setEnabled(e.Into);
    FeFileName->setEnabled(e.Into);
    const bool outfile = e.OutfileOptionsEnabled();
    // Each box is listed with the controls that depend on it. ENCLOSED BY has two, its text and
    // the OPTIONALLY box, so OPTIONALLY is switched as a dependent and not as a box of its own.
    const std::pair<QCheckBox*, std::vector<QWidget*>> options[] = {
        {FcbFTerminated, {FeFTerm}},   {FcbFEnclosed, {FeFEnc, FcbFEnclosedOpt}}, {FcbFEscaped, {FeFEsc}},
        {FcbRStarting, {FeRStart}}, {FcbRTerminated, {FeRTerm}}};
    for (const auto& [box, edits] : options) {
        // The box follows the file kind alone, its dependents need the tick as well. With
        // TERMINATED BY ticked but outfile false, both the box and its text are disabled, and the
        // tick stays for when OUTFILE is chosen again.
        box->setEnabled(outfile);
        for (QWidget* edit : edits)
            edit->setEnabled(outfile && box->isChecked());
    }
    FeLimit->setEnabled(e.Limit);
    FcbOffset->setEnabled(e.OffsetEnabled());
    // The text needs both conditions: an OFFSET tick can outlast the moment at which OffsetEnabled
    // turns false.
    FeOffset->setEnabled(e.OffsetEnabled() && e.Offset);
    FrbLockForUpdate->setEnabled(e.LockChoiceEnabled());
    FrbLockInShareMode->setEnabled(e.LockChoiceEnabled());
}

void TtlQueryPropsMYForm::LoadFromObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    WithGroupBy(query, false, [this](TSQLSubQuerySelectExpression& block) { FEditor.Load(block); });
    // A reference is enough although the setChecked calls below fire UpdateEnabled: that works on
    // a copy, so the values read here stay as loaded.
    const TMySQLQueryProperties& e = FEditor;
    FcbHighPriority->setChecked(e.HighPriority);
    FcbStraightJoin->setChecked(e.StraightJoin);
    FcbBigResult->setChecked(e.BigResult);
    FcbBufferResult->setChecked(e.BufferResult);
    FcbSmallResult->setChecked(e.SmallResult);
    FcbCalcFoundRows->setChecked(e.CalcFoundRows);
    // Set here and nowhere else; UpdateEnabled leaves this box alone.
    FcbCalcFoundRows->setEnabled(e.CalcFoundRowsEnabled);
    FcbCacheOp->setChecked(e.CacheOption);
    (e.NoCache ? FrbNoCache : FrbCache)->setChecked(true);
    FcbGroupByWithRollup->setChecked(e.WithRollup);
    // indexOf gives -1 when the page is not in the tab widget at present, so the two branches act
    // only if the page's presence has to change. Loading twice with the same IntoShown does
    // nothing the second time.
    const int intoPage = FpcMain->indexOf(FtsSelectInto);
    // removeTab takes the page out without deleting it, so FtsSelectInto and its controls stay
    // valid and Gathered can still read them. Index 1 puts the page back between General and the
    // LIMIT page.
    if (!e.IntoShown && intoPage >= 0)
        FpcMain->removeTab(intoPage);
    else if (e.IntoShown && intoPage < 0)
        FpcMain->insertTab(1, FtsSelectInto, "INTO Clause");
    // With the page removed, its controls keep whatever they held before; Gathered masks Into for
    // that case.
    if (e.IntoShown) {
        FcbInto->setChecked(e.Into);
        (e.DumpFile ? FrbDumpFile : FrbOutFile)->setChecked(true);
        FeFileName->setText(Q16(e.FileName));
        FcbFTerminated->setChecked(e.FieldsTerminated);
        FeFTerm->setText(Q16(e.FieldsTerminatedText));
        FcbFEnclosed->setChecked(e.FieldsEnclosed);
        FeFEnc->setText(Q16(e.FieldsEnclosedText));
        FcbFEnclosedOpt->setChecked(e.OptionallyEnclosed);
        FcbFEscaped->setChecked(e.FieldsEscaped);
        FeFEsc->setText(Q16(e.FieldsEscapedText));
        FcbRStarting->setChecked(e.LinesStarting);
        FeRStart->setText(Q16(e.LinesStartingText));
        FcbRTerminated->setChecked(e.LinesTerminated);
        FeRTerm->setText(Q16(e.LinesTerminatedText));
    }
    FcbLimit->setChecked(e.Limit);
    FeLimit->setText(Q16(e.LimitText));
    FcbOffset->setChecked(e.Offset);
    FeOffset->setText(Q16(e.OffsetText));
    FcbLock->setChecked(e.Lock);
    (e.InShareMode ? FrbLockInShareMode : FrbLockForUpdate)->setChecked(true);
    // Settles the enabled states once every value is in. The calls fired along the way saw a mix
    // of old and new control states, and none are fired for boxes whose tick did not change.
    UpdateEnabled();
    FpcMain->setCurrentWidget(FtsOptions);
    setFixedSize(404, FpcMain->height() + FpButtons->height());
}

TMySQLQueryProperties TtlQueryPropsMYForm::Gathered() const
{
    // The copy brings along the values without a control, among them IntoShown and
    // CalcFoundRowsEnabled.
    TMySQLQueryProperties e = FEditor;
    e.HighPriority = FcbHighPriority->isChecked();
    e.StraightJoin = FcbStraightJoin->isChecked();
    e.BigResult = FcbBigResult->isChecked();
    e.BufferResult = FcbBufferResult->isChecked();
    e.SmallResult = FcbSmallResult->isChecked();
    e.CalcFoundRows = FcbCalcFoundRows->isChecked();
    e.CacheOption = FcbCacheOp->isChecked();
    e.NoCache = FrbNoCache->isChecked();
    e.WithRollup = FcbGroupByWithRollup->isChecked();
    // e.IntoShown still has its loaded value here, so a tick left on a removed page does not
    // count. The other INTO fields are passed on as they stand, whether enabled or not.
    e.Into = e.IntoShown && FcbInto->isChecked();
    e.DumpFile = FrbDumpFile->isChecked();
    e.FileName = U16(FeFileName->text());
    e.FieldsTerminated = FcbFTerminated->isChecked();
    e.FieldsTerminatedText = U16(FeFTerm->text());
    e.FieldsEnclosed = FcbFEnclosed->isChecked();
    e.FieldsEnclosedText = U16(FeFEnc->text());
    e.OptionallyEnclosed = FcbFEnclosedOpt->isChecked();
    e.FieldsEscaped = FcbFEscaped->isChecked();
    e.FieldsEscapedText = U16(FeFEsc->text());
    e.LinesStarting = FcbRStarting->isChecked();
    e.LinesStartingText = U16(FeRStart->text());
    e.LinesTerminated = FcbRTerminated->isChecked();
    e.LinesTerminatedText = U16(FeRTerm->text());
    e.Limit = FcbLimit->isChecked();
    e.LimitText = U16(FeLimit->text());
    e.Offset = FcbOffset->isChecked();
    e.OffsetText = U16(FeOffset->text());
    e.Lock = FcbLock->isChecked();
    e.InShareMode = FrbLockInShareMode->isChecked();
    return e;
}

// Builds the settings up step by step in part and validates after each step. What earlier steps
// added has already passed, so a new fault belongs to the field of the current step. Example: INTO
// and both TERMINATED BY boxes are ticked and the LINES text is bad. The file name and the FIELDS
// text pass, and the sixth step throws with FeRTerm as its field.
void TtlQueryPropsMYForm::ValidateControls()
{
    TSQLSubQuerySelectExpression& block = *dynamic_cast<TtlUnionSubQuery&>(*EditedObject()).SelectNode();
    const TMySQLQueryProperties all = Gathered();
    // Fields are checked one at a time in page order, so the page and field at fault come up.
    TMySQLQueryProperties part = all;
    part.Into = false;
    part.Limit = false;
    // Add switches on one more piece of part; Page and Field say where to take the user if that
    // piece fails.
    struct Step {
        QWidget* Page;
        QWidget* Field;
        std::function<void(TMySQLQueryProperties&)> Add;
    };
    // The order matters, as part is never reset between steps. A new field needs its flag off in
    // the steps before its own, or its fault would be put on another field.
    const Step steps[] = {
        {FtsSelectInto, FeFileName,
         [&](TMySQLQueryProperties& p) {
             p.Into = all.Into;
             // Cleared so that the file name is checked without the five texts; the next steps put
             // the flags back one at a time.
             p.FieldsTerminated = p.FieldsEnclosed = p.FieldsEscaped = p.LinesStarting = p.LinesTerminated = false;
         }},
        {FtsSelectInto, FeFTerm, [&](TMySQLQueryProperties& p) { p.FieldsTerminated = all.FieldsTerminated; }},
        {FtsSelectInto, FeFEnc, [&](TMySQLQueryProperties& p) { p.FieldsEnclosed = all.FieldsEnclosed; }},
        {FtsSelectInto, FeFEsc, [&](TMySQLQueryProperties& p) { p.FieldsEscaped = all.FieldsEscaped; }},
        {FtsSelectInto, FeRStart, [&](TMySQLQueryProperties& p) { p.LinesStarting = all.LinesStarting; }},
        {FtsSelectInto, FeRTerm, [&](TMySQLQueryProperties& p) { p.LinesTerminated = all.LinesTerminated; }},
        {FtsLock, FeLimit,
         [&](TMySQLQueryProperties& p) {
             p.Limit = all.Limit;
             // OFFSET waits for its own step, so that this one concerns the LIMIT text.
             p.Offset = false;
         }},
        {FtsLock, FeOffset, [&](TMySQLQueryProperties& p) { p.Offset = all.Offset; }},
    };
    for (const Step& step : steps) {
        step.Add(part);
        // Named before the check, because a throw leaves the loop at once.
        FocusOnFault(step.Field);
        try {
            part.Validate(block);
        } catch (...) {
            // The field may be on a page that is not in front, so its page is raised before the
            // same exception goes on to the caller.
            FpcMain->setCurrentWidget(step.Page);
            throw;
        }
    }
}

void TtlQueryPropsMYForm::SaveToObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    // Read in full before the block is opened for writing, so the callback depends on no control.
    const auto edited = Gathered();
    WithGroupBy(query, true, [&](TSQLSubQuerySelectExpression& block) { edited.Save(block); });
    query.ClearSQLNode();
}

} // namespace orvex
