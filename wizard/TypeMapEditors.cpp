/*
 * Builds and runs the modal editors for the destination structure: one data-type map entry, a
 * table's name and owner, and a column. Each entry function (EditTypeMap, EditTable, EditColumn)
 * fills the widgets from the model, runs the dialog and reports whether OK was accepted. The
 * widgets hold the pending edit, and the model is written only after OK has passed the checks.
 * Combo boxes must be filled before an object is loaded, because loading looks up its type, owner
 * or collation in them. Change handlers then enable or clear the dependent size, scale and
 * collation inputs.
 */
#include "wizard/TypeMapEditors.h"

#include "engine/MsDBConvertor.h"
#include "engine/MsSqlDatabase.h"
#include "framework/NamedStrings.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "metadata/FieldTypes.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsTypes.h"
#include "platform/base/Exception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QValidator>

#include <algorithm>

namespace orvex {

namespace {

// The minimum of 0 lets the spin box show "no value", which the dialogs rely on when they disable
// or clear a size. The upper limit is the largest 32-bit signed integer, so value() fits in an
// int.
QSpinBox* NewSpin(QWidget* parent, const char* name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, 2147483647);
    return spin;
}

// Walks the enum from msftBigInt up to, but not including, msftUserDefined, so a type is offered
// only if its enumerator lies between those two. With onlySupported false the server version plays
// no part and every type in that range is listed.
QStringList MsTypeNames(int version, bool onlySupported)
{
    QStringList names;
    for (int t = msftBigInt; t < msftUserDefined; ++t)
        if (!onlySupported || IsMsFieldTypeSupported(TMSFieldType(t), version))
            names << Q(MsFieldTypeToStr(TMSFieldType(t), {}, false, false));
    names.sort();
    return names;
}

// Whole-number and decimal types only. TEditColumnFrame uses this both to enable the identity box
// and to decide whether another column already holds the table's identity.
bool IsIdentityCapable(TMSFieldType t)
{
    return t == msftBigInt || t == msftInt || t == msftSmallInt || t == msftTinyInt || t == msftDecimal ||
           t == msftNumeric;
}

std::string Lower(std::string s)
{
    // The parameter is unsigned char because std::tolower has undefined behaviour for negative
    // values, which a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Trimmed(const QString& s) { return s.trimmed().toStdString(); }

// OK closes only when the dialog's own check lets it.
void ReplaceOkHandler(TfmBaseDialog& dialog, std::function<void()> handler)
{
    // A null receiver and null slot remove all connections of the clicked signal, including the
    // one that would close the dialog by itself. Without this, OK would close the window even when
    // the handler finds a duplicate name.
    QObject::disconnect(dialog.bOk(), &QPushButton::clicked, nullptr, nullptr);
    // The handler is captured by value because the std::function argument is gone once this call
    // returns. The dialog is the context object, so the connection ends with it.
    QObject::connect(dialog.bOk(), &QPushButton::clicked, &dialog, [&dialog, handler] {
        Guarded([&] {
            // The action's state is tested again at the click, so the handler runs only while
            // alDialogUpdate accepts the input.
            if (dialog.aOK()->isEnabled())
                handler();
        });
    });
}

} // namespace

// ---- data-type map

TfmEditDataTypeMap::TfmEditDataTypeMap(QWidget* parent) : TfmBaseDialog(parent)
{
    setObjectName("fmEditDataTypeMap");
    setWindowTitle(T("sEditDataTypeMapCaption", "Specify corresponding data type"));
    auto* grid = new QGridLayout(paDialog());
    grid->setContentsMargins(12, 12, 12, 8);
    laSourceType = Named(new QLabel(T("sSourceType", "Source type"), paDialog()), "laSourceType");
    edSourceType = Named(new QLineEdit(paDialog()), "edSourceType");
    // The source type is shown for information only; SaveTypeMap never reads it back.
    edSourceType->setReadOnly(true);
    edSourceType->setEnabled(false);
    laDestType = Named(new QLabel(T("sMySQLType", "MySQL type"), paDialog()), "laDestType");
    cbDestType = Named(new QComboBox(paDialog()), "cbDestType");
    cbSpecificSize = Named(new QCheckBox(T("sUseSpecificSize", "Use specific size for this data type"), paDialog()),
                           "cbSpecificSize");
    laSize = Named(new QLabel(T("sSize", "Size"), paDialog()), "laSize");
    seSize = NewSpin(paDialog(), "seSize");
    cbMaxSize = Named(new QCheckBox(T("sMaxSize", "Max size (max)"), paDialog()), "cbMaxSize");
    cbSpecificScale = Named(
        new QCheckBox(T("sUseSpecificScale", "Use specific scale for this data type"), paDialog()), "cbSpecificScale");
    laScale = Named(new QLabel(T("sScale", "Scale"), paDialog()), "laScale");
    seScale = NewSpin(paDialog(), "seScale");
    grid->addWidget(laSourceType, 0, 0);
    grid->addWidget(edSourceType, 0, 1, 1, 2);
    grid->addWidget(laDestType, 1, 0);
    grid->addWidget(cbDestType, 1, 1, 1, 2);
    grid->addWidget(cbSpecificSize, 2, 0, 1, 3);
    grid->addWidget(laSize, 3, 0);
    grid->addWidget(seSize, 3, 1);
    grid->addWidget(cbMaxSize, 3, 2);
    grid->addWidget(cbSpecificScale, 4, 0, 1, 3);
    grid->addWidget(laScale, 5, 0);
    grid->addWidget(seScale, 5, 1);
    grid->setRowStretch(6, 1);
    connect(cbSpecificSize, &QCheckBox::toggled, this, [this] { SpecificSizeChanged(); });
    connect(cbSpecificScale, &QCheckBox::toggled, this, [this] { SpecificScaleChanged(); });
    // DestTypeChanged is virtual: the base does nothing, while the SQL Server form uses it to
    // switch the size and scale boxes to suit the chosen type.
    connect(cbDestType, &QComboBox::currentTextChanged, this, [this] { DestTypeChanged(); });
    connect(cbMaxSize, &QCheckBox::toggled, this, [this] { UpdateActions(); });
    connect(seSize, &QSpinBox::valueChanged, this, [this] { UpdateActions(); });
    resize(380, 260);
    // No box has been toggled yet, so the handlers are called by hand to give the size and scale
    // inputs their first, disabled state.
    SpecificSizeChanged();
    SpecificScaleChanged();
}

// The size inputs follow the box only while the box itself is enabled. Changing the enabled state
// emits no toggled signal, so callers that enable or disable the box must call this themselves.
// Switching off also unticks max but leaves the number in seSize, so it is still there if the box
// is ticked again.
void TfmEditDataTypeMap::SpecificSizeChanged()
{
    const bool on = cbSpecificSize->isEnabled() && cbSpecificSize->isChecked();
    laSize->setEnabled(on);
    seSize->setEnabled(on);
    cbMaxSize->setEnabled(on);
    if (!on)
        cbMaxSize->setChecked(false);
    UpdateActions();
}

void TfmEditDataTypeMap::SpecificScaleChanged()
{
    const bool on = cbSpecificScale->isEnabled() && cbSpecificScale->isChecked();
    laScale->setEnabled(on);
    seScale->setEnabled(on);
    UpdateActions();
}

bool TfmEditDataTypeMap::alDialogUpdate()
{
    // OK needs a destination type, and a ticked size box needs either max or a size of at least 1.
    // For example, size 0 without max disables OK, while size 0 with max is accepted.
    bool ok = cbDestType->currentIndex() >= 0;
    if (ok && cbSpecificSize->isEnabled() && cbSpecificSize->isChecked())
        ok = seSize->value() >= 1 || cbMaxSize->isChecked();
    aOK()->setEnabled(ok);
    return true;
}

// Turns the entry's values into ticks and numbers. An entry with Size 50 and Max false ticks the
// size box and shows 50; one with Size 0 and Max true ticks both the size and max boxes and shows
// 0. A Precision above zero ticks the scale box.
void TfmEditDataTypeMap::LoadTypeMap(TCoreFieldMap& map)
{
    // An entry without its own type name shows the general name of its field type instead.
    edSourceType->setText(Q(map.TypeName.empty() ? SQLFieldTypeToStr(map.FieldType) : map.TypeName));
    const bool size = map.Size > 0 || map.Max;
    cbSpecificSize->setChecked(size);
    if (size) {
        seSize->setValue(std::max(0, map.Size));
        cbMaxSize->setChecked(map.Max);
    }
    const bool scale = map.Precision > 0;
    cbSpecificScale->setChecked(scale);
    if (scale)
        seScale->setValue(map.Precision);
    // Setting a box to the state it already has emits no signal, so both handlers run once more to
    // bring the dependent inputs into line.
    SpecificSizeChanged();
    SpecificScaleChanged();
    // SpecificSizeChanged unticks max when the size box is disabled, so the entry's flag is put
    // back here. The SQL Server form reads it straight after this method, before it applies its
    // type rules.
    if (size)
        cbMaxSize->setChecked(map.Max);
}

void TfmEditDataTypeMap::SaveTypeMap(TCoreFieldMap& map)
{
    // An unticked or disabled size box means the source's own size is to be used, which the entry
    // records as KeepSourceSize with Max off.
    if (!cbSpecificSize->isEnabled() || !cbSpecificSize->isChecked()) {
        map.Size = KeepSourceSize;
        map.Max = false;
    } else {
        map.Size = seSize->value();
        map.Max = cbMaxSize->isChecked();
    }
    // The entry keeps the scale in its Precision field, with the same KeepSourceSize marker when
    // no specific scale is wanted.
    map.Precision = cbSpecificScale->isEnabled() && cbSpecificScale->isChecked() ? seScale->value() : KeepSourceSize;
}

TfmMsEditDataTypeMap::TfmMsEditDataTypeMap(QWidget* parent) : TfmEditDataTypeMap(parent)
{
    laDestType->setText(T("sSQLServerType", "SQL Server type"));
}

void TfmMsEditDataTypeMap::FillDestinationTypes(TCoreDatabase* destination)
{
    // Version 0 stays in place when the destination is null or is not a SQL Server database, since
    // dynamic_cast gives null in both cases.
    int version = 0;
    if (auto* ms = dynamic_cast<TMsSqlDatabase*>(destination))
        version = ms->MsDatabase().GetServerVersion();
    // Filling the list would otherwise emit currentTextChanged and run DestTypeChanged for a type
    // nobody chose.
    const QSignalBlocker block(cbDestType);
    cbDestType->clear();
    cbDestType->addItems(MsTypeNames(version, true));
    // Adding items to an empty combo box selects the first one. Clearing the selection keeps OK
    // disabled until a type is loaded or picked.
    cbDestType->setCurrentIndex(-1);
}

void TfmMsEditDataTypeMap::LoadTypeMap(TCoreFieldMap& map)
{
    TfmEditDataTypeMap::LoadTypeMap(map);
    // The ticks are remembered before the type is selected, because that selection can run
    // DestTypeChanged, which clears boxes the type does not take.
    const bool size = cbSpecificSize->isChecked(), max = cbMaxSize->isChecked();
    const bool scale = cbSpecificScale->isChecked();
    // If the entry's type is not in the list, findText gives -1, nothing is selected and the user
    // must pick a type before OK is available.
    if (auto* ms = dynamic_cast<TMsFieldMap*>(&map))
        cbDestType->setCurrentIndex(cbDestType->findText(Q(MsFieldTypeToStr(ms->MsFieldType, {}, false, false))));
    // Called directly because selecting an index that is already current emits no signal, and the
    // type rules must be applied in that case too.
    DestTypeChanged();
    // The type rules clear the boxes a type does not take; the others keep what the entry says.
    if (cbSpecificSize->isEnabled()) {
        cbSpecificSize->setChecked(size);
        if (cbMaxSize->isEnabled())
            cbMaxSize->setChecked(max);
    }
    if (cbSpecificScale->isEnabled())
        cbSpecificScale->setChecked(scale);
}

void TfmMsEditDataTypeMap::SaveTypeMap(TCoreFieldMap& map)
{
    TfmEditDataTypeMap::SaveTypeMap(map);
    // The base class has stored size, max and scale; only the type is left. Converting the text
    // back relies on the list holding names made by MsFieldTypeToStr.
    if (auto* ms = dynamic_cast<TMsFieldMap*>(&map))
        ms->MsFieldType = StrToMsFieldType(cbDestType->currentText().toStdString());
}

void TfmMsEditDataTypeMap::DestTypeChanged()
{
    // With nothing selected, msftUserDefined stands for "no type", and the two tests below then
    // switch both size and scale off.
    const TMSFieldType type = cbDestType->currentIndex() < 0 ? msftUserDefined
                                                            : StrToMsFieldType(cbDestType->currentText().toStdString());
    const bool length = type != msftUserDefined && MsFieldTypeHasLength(type);
    const bool scale = type != msftUserDefined && MsFieldTypeHasScale(type);
    cbSpecificSize->setEnabled(length);
    if (!length)
        cbSpecificSize->setChecked(false);
    cbSpecificScale->setEnabled(scale);
    if (!scale)
        cbSpecificScale->setChecked(false);
    // The calls are explicit because a box that was only enabled or disabled, without its tick
    // changing, sends no toggled signal to these handlers.
    SpecificSizeChanged();
    SpecificScaleChanged();
}

bool EditTypeMap(const TEditDataTypeMapClass& formClass, TCoreFieldMap& map, TCoreDatabase* destination)
{
    std::unique_ptr<TfmEditDataTypeMap> form = formClass();
    // The types must be listed before LoadTypeMap, which selects the entry's type by searching
    // that list. On Cancel the entry is left as it was, because only SaveTypeMap writes to it.
    form->FillDestinationTypes(destination);
    form->LoadTypeMap(map);
    form->UpdateActions();
    if (ExecModal(*form) != QDialog::Accepted)
        return false;
    form->SaveTypeMap(map);
    return true;
}

// ---- table

TEditTableFrame::TEditTableFrame(QWidget* parent) : TBaseFrame(parent)
{
    setObjectName("EditTableFrame");
    auto* grid = new QGridLayout(this);
    laTable = Named(new QLabel(T("sTableName", "Table &name"), this), "laTable");
    edTable = Named(new QLineEdit(this), "edTable");
    laTable->setBuddy(edTable);
    laOwner = Named(new QLabel(T("sOwner", "Owner"), this), "laOwner");
    cbOwner = Named(new QComboBox(this), "cbOwner");
    grid->addWidget(laTable, 0, 0);
    grid->addWidget(edTable, 0, 1);
    grid->addWidget(laOwner, 1, 0);
    grid->addWidget(cbOwner, 1, 1);
    grid->setColumnStretch(1, 1);
}

void TEditTableFrame::Setup(TMSDatabase& database, TMSTable& table, int fallbackVersion)
{
    // The owner list is rebuilt only when another database object is passed; otherwise the items
    // from the earlier call, including any owner added below, are kept.
    if (FDatabase != &database) {
        FDatabase = &database;
        const bool connected = database.GetConnected();
        // The server's own version is used when connected; offline, the caller's fallback decides
        // whether the label says Schema or Owner.
        const int version = connected ? database.GetServerVersion() : fallbackVersion;
        const bool schemas = MsSupportsSchemas(version);
        laOwner->setText(schemas ? T("sSchema", "Schema") : T("sOwner", "Owner"));
        cbOwner->clear();
        if (connected) {
            if (auto* list = database.GetCollection(schemas ? mckSchemas : mckUsers))
                for (const std::string& name : FillQualifiedNameList(*list))
                    cbOwner->addItem(Q(name));
        }
        // Row 0 means "no explicit owner", and Save relies on that position. It is inserted after
        // the names, so it comes first whatever the list holds, and it is the only row offline.
        cbOwner->insertItem(0, T("sDefaultOwnerSchema", "<Default>"));
    }
    edTable->setText(Q(table.GetName()));
    int index = cbOwner->findText(Q(table.GetOwner()));
    // An owner the list does not hold (nothing is listed offline) stays the table's owner.
    if (index < 0 && !table.GetOwner().empty()) {
        // For example, offline the list holds only the default row, so a table owned by "sales"
        // gets a new row 1, which is selected and written back unchanged by Save.
        cbOwner->addItem(Q(table.GetOwner()));
        index = cbOwner->count() - 1;
    }
    cbOwner->setCurrentIndex(std::max(0, index));
}

void TEditTableFrame::Save(TMSTable& table) const
{
    table.SetName(Trimmed(edTable->text()));
    // Row 0, or no selection at all, gives an empty owner. The row is tested rather than its text
    // because the default caption is translated.
    table.SetOwner(cbOwner->currentIndex() <= 0 ? std::string() : cbOwner->currentText().toStdString());
}

TfmEditTable::TfmEditTable(TMSDatabase& database, TMSTable& table, int fallbackVersion, QWidget* parent)
    : TfmBaseDialog(parent), FDatabase(database), FTable(table)
{
    setObjectName("fmEditTable");
    setWindowTitle(T("sTableProperties", "Table Properties"));
    auto* box = new QVBoxLayout(paDialog());
    box->setContentsMargins(4, 4, 4, 4);
    FFrame = new TEditTableFrame(paDialog());
    box->addWidget(FFrame);
    // The frame is filled before textChanged is connected, so the button state is worked out once,
    // by the UpdateActions call at the end.
    FFrame->Setup(database, table, fallbackVersion);
    connect(FFrame->edTable, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    ReplaceOkHandler(*this, [this] { OkClicked(); });
    // The height of 10 is only a starting value; showEvent replaces it with one derived from the
    // frame and the button panel.
    resize(360, 10);
    UpdateActions();
}

bool TfmEditTable::alDialogUpdate()
{
    aOK()->setEnabled(!FFrame->edTable->text().trimmed().isEmpty());
    return true;
}

void TfmEditTable::showEvent(QShowEvent* event)
{
    TfmBaseDialog::showEvent(event);
    resize(width(), FFrame->sizeHint().height() + paButtons()->height() + 2 + 8);
}

// Refuses a name that another table in the collection already has, ignoring case and outer spaces.
// Accepting only closes the dialog; EditTable does the saving.
void TfmEditTable::OkClicked()
{
    const std::string name = Lower(Trimmed(FFrame->edTable->text()));
    TMSTables* tables = FTable.GetTables();
    for (int i = 0; tables && i < tables->Count(); ++i) {
        TMetaNamedItem* other = tables->GetItem(i);
        // The table itself is skipped by address, so keeping its name or changing only the case,
        // such as "orders" to "Orders", is not reported as a duplicate.
        if (other != &FTable && Lower(other->GetName()) == name) {
            ShowInfo(FormatNamedString("sTableAlreadyExists", "Table '%s' already exists in the database.",
                                       Trimmed(FFrame->edTable->text())));
            return;
        }
    }
    done(QDialog::Accepted);
}

bool EditTable(std::string& tableName, TMSDatabase& database, int fallbackVersion)
{
    auto* tables = dynamic_cast<TMSTables*>(database.GetCollection(mckTables));
    TMSTable* table = tables ? tables->FindByName(tableName) : nullptr;
    if (!table)
        return false;
    TfmEditTable form(database, *table, fallbackVersion);
    if (ExecModal(form) != QDialog::Accepted)
        return false;
    form.Frame()->Save(*table);
    // The caller's string gets the name read back from the table, so that it can still find the
    // object after a rename.
    tableName = table->GetName();
    return true;
}

// ---- column

// Typing stops at the limit; a longer name set by the program is kept whole.
class TLimitedNameValidator : public QValidator {
public:
    TLimitedNameValidator(int limit, QObject* parent) : QValidator(parent), FLimit(limit) {}
    // The length of the name loaded by the program, set by Setup. It raises the limit for that
    // name only: with a limit of 64 and a loaded name of 70 characters, 70 are accepted and 71 are
    // not.
    int Allowed = 0;
    State validate(QString& input, int&) const override
    {
        return input.size() > std::max(FLimit, Allowed) ? Invalid : Acceptable;
    }

private:
    int FLimit;
};

TEditColumnFrame::TEditColumnFrame(QWidget* parent) : TBaseFrame(parent)
{
    setObjectName("EditColumnFrame");
    auto* grid = new QGridLayout(this);
    laField = Named(new QLabel(T("sFieldName", "&Field name"), this), "laField");
    edField = Named(new QLineEdit(this), "edField");
    edField->setValidator(new TLimitedNameValidator(64, edField));
    laType = Named(new QLabel(T("sFieldType", "Field t&ype"), this), "laType");
    cbType = Named(new QComboBox(this), "cbType");
    laSize = Named(new QLabel(T("sSizeLabel", "&Size"), this), "laSize");
    edSize = NewSpin(this, "edSize");
    cbMax = Named(new QCheckBox(T("sMax", "max"), this), "cbMax");
    laPrecision = Named(new QLabel(T("sScaleLabel", "&Scale"), this), "laPrecision");
    edPrecision = NewSpin(this, "edPrecision");
    chNotNull = Named(new QCheckBox(T("sNotNullBox", "&Not null"), this), "chNotNull");
    cbRowGuid = Named(new QCheckBox(T("sRowGuid", "RowGuid"), this), "cbRowGuid");
    chAutoInc = Named(new QCheckBox(T("sIdentity", "Identity"), this), "chAutoInc");
    laDefault = Named(new QLabel(T("sDefaultValue", "Default value"), this), "laDefault");
    edDefault = Named(new QLineEdit(this), "edDefault");
    laCollation = Named(new QLabel(T("sCollationLabel", "Co&llation"), this), "laCollation");
    cbCollation = Named(new QComboBox(this), "cbCollation");
    laField->setBuddy(edField);
    laType->setBuddy(cbType);
    laSize->setBuddy(edSize);
    laPrecision->setBuddy(edPrecision);
    laCollation->setBuddy(cbCollation);
    grid->addWidget(laField, 0, 0);
    grid->addWidget(edField, 0, 1, 1, 3);
    grid->addWidget(laType, 1, 0);
    grid->addWidget(cbType, 1, 1, 1, 3);
    grid->addWidget(laSize, 2, 0);
    grid->addWidget(edSize, 2, 1);
    grid->addWidget(cbMax, 2, 2);
    grid->addWidget(laPrecision, 3, 0);
    grid->addWidget(edPrecision, 3, 1);
    grid->addWidget(chNotNull, 4, 1);
    grid->addWidget(cbRowGuid, 4, 2);
    grid->addWidget(chAutoInc, 5, 1);
    grid->addWidget(laDefault, 6, 0);
    grid->addWidget(edDefault, 6, 1, 1, 3);
    grid->addWidget(laCollation, 7, 0);
    grid->addWidget(cbCollation, 7, 1, 1, 3);
    grid->setColumnStretch(3, 1);
    connect(cbType, &QComboBox::currentTextChanged, this, [this] { TypeChanged(); });
    connect(cbMax, &QCheckBox::toggled, this, [this] { MaxChanged(); });
}

void TEditColumnFrame::SetDatabase(TMSDatabase& database, int fallbackVersion)
{
    // A second call with the same database keeps the filled lists, so the type and collation boxes
    // are built once per database object.
    if (FDatabase == &database)
        return;
    FDatabase = &database;
    (void)fallbackVersion;
    const bool connected = database.GetConnected();
    // Keeps TypeChanged from running while the type list is cleared and refilled; Setup triggers
    // it once a column has been loaded.
    const QSignalBlocker block(cbType);
    cbType->clear();
    // Offline the type list is not filtered by the server version, so every type before
    // msftUserDefined can be chosen.
    cbType->addItems(MsTypeNames(database.GetServerVersion(), connected));
    cbType->setMaxVisibleItems(cbType->count());
    cbType->setCurrentIndex(0);
    cbCollation->clear();
    if (connected)
        for (const std::string& c : database.Collations)
            cbCollation->addItem(Q(c));
    // Row 0 stands for "no collation of its own"; Save writes an empty collation for it. Offline
    // it is the only row.
    cbCollation->insertItem(0, T("sDefaultCollation", "Default"));
    cbCollation->setCurrentIndex(0);
}

// Loads a column in a fixed order: identity rule, name, type, then the values that depend on the
// type. The type must come before size, precision and collation, because TypeChanged and
// MaxChanged reset those that the type does not take. An unknown column leaves Field() null.
void TEditColumnFrame::Setup(TMSTable& table, const std::string& columnName)
{
    FTable = &table;
    FField = table.FindField(columnName);
    if (!FField)
        return;
    FOldName = FField->GetName();
    // A table can have only one identity column, so the box is barred when another column of an
    // identity-capable type already has the flag. This must be settled before TypeChanged reads
    // it.
    FIdentityAllowed = true;
    for (int i = 0; i < table.Fields().Count(); ++i) {
        auto* other = static_cast<TMSField*>(table.Fields().GetItem(i));
        if (other != FField && other->GetName() != FOldName && other->GetIsIdentity() &&
            IsIdentityCapable(other->GetFieldType()))
            FIdentityAllowed = false;
    }
    // Must precede setText, so that the validator already accepts the full length of the loaded
    // name.
    static_cast<TLimitedNameValidator*>(const_cast<QValidator*>(edField->validator()))->Allowed =
        int(Q(FField->GetName()).size());
    edField->setText(Q(FField->GetName()));
    const QString typeName = Q(MsFieldTypeToStr(FField->GetFieldType(), {}, false, false));
    // A type absent from the list, such as one outside the listed range, is added so that the
    // column's present type can still be shown.
    if (cbType->findText(typeName) < 0)
        cbType->addItem(typeName);
    // setCurrentText emits nothing when the text is already current, so TypeChanged is then called
    // directly. Either way the rules run for the loaded type.
    if (cbType->currentText() == typeName)
        TypeChanged();
    else
        cbType->setCurrentText(typeName);
    // A negative size is the model's form of max. A stored -1 ticks the box and shows 0, and Save
    // turns the tick back into -1.
    if (cbMax->isEnabled() && FField->GetSize() < 0) {
        cbMax->setChecked(true);
        edSize->setValue(0);
    } else {
        cbMax->setChecked(false);
        edSize->setValue(std::max(0, FField->GetSize()));
    }
    MaxChanged();
    if (edPrecision->isEnabled())
        edPrecision->setValue(std::max(0, FField->GetPrecision()));
    chNotNull->setChecked(FField->GetIsNotNull());
    chAutoInc->setChecked(FField->GetIsIdentity());
    cbRowGuid->setChecked(FField->GetIsRowGuidCol());
    edDefault->setText(Q(FField->GetDefaultValue()));
    if (cbCollation->isEnabled()) {
        const int c = FField->GetCollation().empty() ? 0 : cbCollation->findText(Q(FField->GetCollation()));
        // A collation the list does not hold, as happens offline, is added and selected so that
        // saving keeps it.
        if (c < 0) {
            cbCollation->addItem(Q(FField->GetCollation()));
            cbCollation->setCurrentIndex(cbCollation->count() - 1);
        } else
            cbCollation->setCurrentIndex(c);
    }
}

void TEditColumnFrame::TypeChanged()
{
    const TMSFieldType type = StrToMsFieldType(cbType->currentText().toStdString());
    // For a name that gives no built-in type there are no rules to apply, so the inputs stay as
    // they are.
    if (type == msftUserDefined)
        return;
    chAutoInc->setEnabled(IsIdentityCapable(type) && FIdentityAllowed);
    cbMax->setEnabled(MsFieldTypeIsMaxCapable(type));
    if (!cbMax->isEnabled())
        cbMax->setChecked(false);
    MaxChanged();
    const bool scale = MsFieldTypeHasScale(type);
    laPrecision->setEnabled(scale);
    edPrecision->setEnabled(scale);
    if (!scale)
        edPrecision->setValue(0);
    const bool character = IsMsCharacterType(type);
    laCollation->setEnabled(character);
    cbCollation->setEnabled(character);
    // Non-character types show no collation at all, while a character type falls back to the
    // default row. Save writes an empty collation for both, since it takes the text only from rows
    // above 0.
    if (!character)
        cbCollation->setCurrentIndex(-1);
    else if (cbCollation->currentIndex() < 0)
        cbCollation->setCurrentIndex(0);
}

// The size can be edited only for a type with a length and without max. In all other cases it is
// reset to 0: ticking max on a size of 50 shows 0, and unticking it does not bring the 50 back.
void TEditColumnFrame::MaxChanged()
{
    const TMSFieldType type = StrToMsFieldType(cbType->currentText().toStdString());
    const bool size = !cbMax->isChecked() && type != msftUserDefined && MsFieldTypeHasLength(type);
    laSize->setEnabled(size);
    edSize->setEnabled(size);
    if (!size)
        edSize->setValue(0);
}

void TEditColumnFrame::Save(TMSField& field) const
{
    field.SetName(Trimmed(edField->text()));
    field.SetFieldType(StrToMsFieldType(cbType->currentText().toStdString()));
    field.SetSize(cbMax->isEnabled() && cbMax->isChecked() ? -1 : edSize->value());
    field.SetPrecision(edPrecision->value());
    field.SetIsNotNull(chNotNull->isChecked());
    field.SetIsIdentity(chAutoInc->isChecked());
    field.SetIsRowGuidCol(cbRowGuid->isChecked());
    field.SetDefaultValue(edDefault->text().toStdString());
    field.SetCollation(cbCollation->currentIndex() > 0 ? cbCollation->currentText().toStdString() : std::string());
}

TfmEditColumn::TfmEditColumn(QWidget* parent) : TfmBaseDialog(parent)
{
    setObjectName("fmEditColumn");
    setWindowTitle(T("sEditColumn", "Edit Column"));
    auto* box = new QVBoxLayout(paDialog());
    box->setContentsMargins(4, 4, 4, 4);
    FFrame = new TEditColumnFrame(paDialog());
    box->addWidget(FFrame);
    connect(FFrame->edField, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    ReplaceOkHandler(*this, [this] { OkClicked(); });
    // The frame is still empty here. EditColumn fills it and then calls UpdateActions, so the
    // constructor does not.
    resize(380, 10);
}

bool TfmEditColumn::alDialogUpdate()
{
    aOK()->setEnabled(!FFrame->edField->text().trimmed().isEmpty());
    return true;
}

void TfmEditColumn::showEvent(QShowEvent* event)
{
    TfmBaseDialog::showEvent(event);
    resize(width(), FFrame->sizeHint().height() + 4 + paButtons()->height() + 4);
}

void TfmEditColumn::OkClicked()
{
    TMSField* field = FFrame->Field();
    if (!field)
        return;
    // The siblings come from the field's own parent; without a parent table the duplicate check is
    // skipped.
    auto* table = dynamic_cast<TMSTable*>(MsParentOf(field));
    const std::string name = Lower(Trimmed(FFrame->edField->text()));
    if (table)
        for (int i = 0; i < table->Fields().Count(); ++i) {
            TMetaNamedItem* other = table->Fields().GetItem(i);
            if (other != field && Lower(other->GetName()) == name) {
                ShowInfo(FormatNamedString("sFieldAlreadyExists", "Field '%s' already exists in the table.",
                                           Trimmed(FFrame->edField->text())));
                return;
            }
        }
    // Unlike the table dialog, this one writes to the model before it closes, so EditColumn only
    // has to return the new name.
    FFrame->Save(*field);
    done(QDialog::Accepted);
}

bool EditColumn(const std::string& tableName, std::string& columnName, TMSDatabase& database, int fallbackVersion)
{
    auto* tables = dynamic_cast<TMSTables*>(database.GetCollection(mckTables));
    TMSTable* table = tables ? tables->FindByName(tableName) : nullptr;
    // Checked before the dialog is built, so that Setup finds the column and OkClicked has a field
    // to save.
    if (!table || !table->FindField(columnName))
        return false;
    TfmEditColumn form;
    form.Frame()->SetDatabase(database, fallbackVersion);
    form.Frame()->Setup(*table, columnName);
    form.UpdateActions();
    if (ExecModal(form) != QDialog::Accepted)
        return false;
    columnName = Trimmed(form.Frame()->edField->text());
    return true;
}

} // namespace orvex
