#pragma once
// The form localizer of the query builder's dialogs: records the designed texts of the listed
// property paths ("Caption", "pButtons.bOk.Caption", "cbKind.Items", ...) and writes back the
// active language's texts, which without a language are the designed ones. Every widget is set
// to the language's reading order and character set (left to right and 1 without a language).
// Paths follow the widgets' object names; unnamed and Qt-internal widgets add no element.
#include "querybuilder/control/QBLocalizer.h"

#include <QObject>
#include <QStringList>

class QWidget;

namespace orvex {

ORVEX_EXCEPTION(ETlQBInvalidCast, Exception);
ORVEX_EXCEPTION(ETlQBAssignError, Exception);

class TtlQBLocalizerForm : public QObject, public TtlQBLocalizerBase {
    Q_OBJECT
public:
    // The owner must be a window; the localizer becomes its child named "Localizer".
    TtlQBLocalizerForm(QObject* owner, QStringList properties, TtlQBLanguageManager* manager = nullptr);

    QWidget* Form() const { return FForm; }
    const QStringList& Properties() const { return FProperties; }
    void SetProperties(const QStringList& properties) { FProperties = properties; }
    // Copies the property list of another form localizer; anything else is refused.
    void Assign(const TtlQBLocalizerBase& source);

    // The form's class name.
    std::string GetSectionName() const override;
    void CollectDefaults() override;
    void Localize() override;

    // The character set a widget was given (Qt fonts carry none).
    static int CharsetOf(const QWidget* widget);

private:
    bool Listed(const QString& path) const;
    QWidget* FForm;
    QStringList FProperties;
};

} // namespace orvex
