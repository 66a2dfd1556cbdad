#pragma once
// The add-object dialog: the tables, views, procedures and synonyms of the builder's metadata
// container on four tabs, narrowed to one database or database.schema, added as datasources to
// the union sub-query the builder shows. Options (size, tabs, list style) come from the
// builder's AddObjectFormOptions, which objects and their order from TreeOptionsMetadata.
#include "framework/ui/BaseForms.h"

#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;

namespace orvex {

class TtlImageList;
class TtlMetadataContainer;
class TtlMetadataObject;
class TtlQBLocalizerForm;
class TtlQueryBuilder;
class TtlUnionSubQuery;
class TSQLQualifiedName;

class TtlAddObjectForm : public TfmBase {
    Q_OBJECT
public:
    TtlAddObjectForm(TtlQueryBuilder& builder, TtlMetadataContainer* container, QWidget* parent = nullptr);
    ~TtlAddObjectForm() override;

    int ShowModal();
    void ShowModeless();
    void ApplyOptions();
    // Places the dialog as the options' Position asks; only while it is hidden.
    void ApplyPosition();
    void RefreshSchemas();
    void RefreshObjectLists();
    // The chosen schema entry; nil for "(All objects)" or no choice.
    const TSQLQualifiedName* SelectedSchemaName() const;
    void UpdateAddButton();
    // Adds the selected objects of the active tab to the union sub-query the builder shows.
    void bAddClick();

    // Where objects are added: the builder's active union sub-query unless set otherwise.
    std::function<TtlUnionSubQuery*()> TargetUnionSubQuery;

    QComboBox* cbSchemas() const { return FcbSchemas; }
    QTabWidget* pcObjects() const { return FpcObjects; }
    QListWidget* lTables() const { return FLists[0]; }
    QListWidget* lViews() const { return FLists[1]; }
    QListWidget* lProcedures() const { return FLists[2]; }
    QListWidget* lSynonyms() const { return FLists[3]; }
    QPushButton* bAdd() const { return FbAdd; }
    static TtlMetadataObject* ObjectOf(const QListWidgetItem* item);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void AddShowingErrors();
    // The options' image index of a tab, the list its items draw from, and their icon.
    int ImageIndexOf(int kind) const;
    const TtlImageList* ListImages() const;
    QIcon ItemIcon(int kind) const;
    void FillObjectList(int kind, const std::vector<TtlMetadataObject*>& objects);
    bool SchemaFilterPasses(const TSQLQualifiedName& name) const;
    QString CaptionOf(const TtlMetadataObject& object) const;
    void ListChanged(QListWidget* list);
    void OptionsChanged(void* sender);
    QListWidget* ActiveList() const;

    TtlQueryBuilder& FBuilder;
    TtlMetadataContainer* FContainer;
    std::vector<std::unique_ptr<TSQLQualifiedName>> FSchemaNames;
    QLabel* FlInstruction;
    QLabel* FlFilterBySchema;
    QComboBox* FcbSchemas;
    QTabWidget* FpcObjects;
    QWidget* FPages[4];
    QListWidget* FLists[4];
    QPushButton* FbAdd;
    QPushButton* FbClose;
    TtlQBLocalizerForm* FLocalizer;
    bool FListHandlers = false;
    bool FSchemaHandler = true;
};

// The builder's add-object service: the dialog made on first use and kept, shown modally when
// the options say so, else modelessly.
class TtlAddObjectService {
public:
    explicit TtlAddObjectService(TtlQueryBuilder& builder, QWidget* parent = nullptr);
    ~TtlAddObjectService();
    TtlAddObjectForm& CreateAddObjectForm();
    void ShowAddObjectForm();
    void FreeAddObjectForm();
    TtlAddObjectForm* Form() const { return FForm.get(); }
    // The dialog's current size while it exists: what the options' Width and Height read (the
    // builder's window answers with it).
    bool AddObjectFormSize(int& width, int& height) const;

private:
    TtlQueryBuilder& FBuilder;
    QWidget* FParent;
    std::unique_ptr<TtlAddObjectForm> FForm;
};

} // namespace orvex
