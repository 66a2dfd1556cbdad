#pragma once
// The MySQL query-properties dialog: select options and WITH ROLLUP, INTO OUTFILE / DUMPFILE with
// its FIELDS and LINES texts, LIMIT with OFFSET and the lock clause, on three pages.
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/mysql/MySQLQueryProperties.h"

class QTabWidget;

namespace orvex {

class TtlQueryPropsMYForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsMYForm(QWidget* parent = nullptr);

protected:
    void LoadFromObject() override;
    void ValidateControls() override;
    void SaveToObject() override;

private:
    TMySQLQueryProperties Gathered() const;
    void UpdateEnabled();

    TMySQLQueryProperties FEditor;
    QTabWidget* FpcMain;
    QWidget *FtsOptions, *FtsSelectInto, *FtsLock, *FpButtons;
    QCheckBox *FcbHighPriority, *FcbStraightJoin, *FcbBigResult, *FcbBufferResult, *FcbSmallResult,
        *FcbCalcFoundRows, *FcbCacheOp, *FcbGroupByWithRollup;
    QRadioButton *FrbCache, *FrbNoCache;
    QCheckBox *FcbInto, *FcbFTerminated, *FcbFEnclosed, *FcbFEnclosedOpt, *FcbFEscaped, *FcbRStarting,
        *FcbRTerminated;
    QRadioButton *FrbOutFile, *FrbDumpFile;
    QLineEdit *FeFileName, *FeFTerm, *FeFEnc, *FeFEsc, *FeRStart, *FeRTerm;
    QCheckBox *FcbLimit, *FcbOffset, *FcbLock;
    QLineEdit *FeLimit, *FeOffset;
    QRadioButton *FrbLockForUpdate, *FrbLockInShareMode;
};

} // namespace orvex
