// The English language text of the query builder, built into the program. Its values are the
// texts the builder shows; the sections of the dialogs carry their designed captions.
#include <string_view>

namespace orvex {

// Hands out the whole English text as one block in the INI form that TtlMemIniFile parses.
// FindLanguageResource falls back to it for ENGLISH.LNG of type LANGUAGE when no text is
// registered under that name. A registered text takes its place whole: a key missing there is not
// looked up here but gives the caller's default. TtlQBLanguageSourceResource then splits the block
// into sections and takes its character set from the General Settings section.
std::string_view EnglishLanguageText()
{
    // The literal is raw, so quotes, percent signs and backslashes stand as they are, and only the
    // closing delimiter ends it. The reader matches section names in any case but key names
    // exactly, so a key must keep its spelling here, even an odd one, to be found. CharSet gives
    // code page 1252, in which the plain ASCII values below read unchanged; a value with other
    // characters must be written in that page's bytes or start with the UTF-8 mark.
    static constexpr std::string_view text = R"LNG(; Query builder language text: English.
; CharSet names the character set, and so the code page, of the values below:
; ANSI_CHARSET, DEFAULT_CHARSET, SYMBOL_CHARSET, MAC_CHARSET (1252), SHIFTJIS_CHARSET (932),
; HANGEUL_CHARSET (949), JOHAB_CHARSET (1361), GB2312_CHARSET (936), CHINESEBIG5_CHARSET (950),
; GREEK_CHARSET (1253), TURKISH_CHARSET (1254), VIETNAMESE_CHARSET (1258), HEBREW_CHARSET (1255),
; ARABIC_CHARSET (1256), BALTIC_CHARSET (1257), RUSSIAN_CHARSET (1251), THAI_CHARSET (874),
; EASTEUROPE_CHARSET (1250), OEM_CHARSET (1252).
; BiDiMode is BiDiLeftToRight or BiDiRightToLeft.
; A value of several lines is written as key.0, key.1, ...; a list as key.Item0, key.Item1, ...
[General Settings]
CharSet=ANSI_CHARSET
BiDiMode=BiDiLeftToRight

[Trellis Query Builder]
tlAddObject=Add Object...
tlAddSubQuery=Add Derived Table
tlMoveLeft=Move Left
tlMoveRight=Move Right
tlQBAftofitHeight=Autofit Object Height
tlQBAllObjects=(All objects)
tlQBBadExpression="%s" is not valid expression
tlQBBadFromObjectExpression=Invalid FROM object expression
tlQBBadObjectName=Invalid object name
tlQBBadSelectStatement=Invalid SELECT statement
tlQBCantSelectExpression=This expression is not selectable
tlQBCheckAll=Check all
tlQBConditionsTypeHaving=For groups
tlQBConditionsTypeWhere=For values
tlQBCopy=Copy
tlQBCopyToNewUnionSubQuery=Copy Union Sub-Query
tlQBCut=Cut
tlQBDialectDontSupportUnions=The server doesn't support unions.
tlQBDialectDontSupportUnionsBrackets=The server doesn't support brackets in unions.
tlQBDialectDontSupportUnionsBracketsInSubQuery=The server doesn't support brackets in unions in sub-queries.
tlQBDialectDontSupportUnionsInSubQueries=The server doesn't support unions in sub-queries.
tlQBEdit=Edit...
tlQBEditSubMenu=Edit
tlQBEncloseInBrackets=Enclose In Brackets
tlQBExpressionBuilder=Expression Builder
tlQBGCAggregate=Aggregate
tlQBGCAlias=Alias
tlQBGCCriteria=Criteria
tlQBGCCriteriaType=Criteria for
tlQBGCExpression=Expression
tlQBGCGroupBy=Group By
tlQBGCGrouping=Grouping
tlQBGCOr=Or...
tlQBGCSelect=Output
tlQBGCSortOrder=Sort Order
tlQBGCSortType=Sort Type
tlQBInsertEmtyItem=Insert Empty Item
tlQBInsertSubQuery=Insert Sub-Query
tlQBMainQuery=Main
tlQBMetadataTreeCurrentDatabase=(current database)
tlQBMoveDown=Move Down
tlQBMoveUp=Move Up
tlQBNewUnionSubQuery=New Union Sub-Query
tlQBNoMetadataProvider=Metadata provider is not specified
tlQBNoSyntaxProvider=Syntax provider is not specified
tlQBPaste=Paste
tlQBRemove=Remove
tlQBRemoveBrackets=Remove Brackets
tlQBRemoveItem=Remove Item
tlQBSelectAll=Select All
tlQBSelectAllRowsFrom=Select all rows from %s
tlQBSortTypeAscending=Ascending
tlQBSortTypeDescending=Descending
tlQBSwitchToDerivedTable=Switch to derived table
tlQBUncheckAll=Uncheck all
tlQBUnexpectedToken=Unexpected token "%s"
tlQBUnexpectedTokenAt=Unexpected token "%s" at line %d, pos %d
tlQBUnionButtonCaption=Q
tlQBUnknownObjectName=Unknown object name: "%s"
tlUnionSubMenu=Union

[TtlDatasourcePropsForm]
Caption=Datasource Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel
pDatasource.lObject.Caption=Object
pDatasource.lAlias.Caption=Alias

[TtlLinkPropsForm]
Caption=Link Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel
pObjects.pLeftObj.lLeftObject.Caption=Left object
pObjects.pLeftObj.cbAllFromLeft.Caption=Select All From Left
pObjects.pRightObj.lRightObject.Caption=Right object
pObjects.pRightObj.cbAllFromRight.Caption=Select All From Right
pExpression.lJoinExpression.Caption=Join expression

[TtlQueryPropsFbForm]
Caption=Query Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel
pSelectType.gbSelectType.rbNone.Caption=Default

[TtlQueryPropsIbForm]
Caption=Query Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel
pSelectType.gbSelectType.rbNone.Caption=Default

[TtlQueryPropsMSForm]
Caption=Query Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel
pSelectType.gbSelectType.rbNone.Caption=Default

[TtlQueryPropsAccessForm]
Caption=Query Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel
pSelectType.gbSelectType.rbNone.Caption=Default

[TtlQueryPropsMYForm]
Caption=Query Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel

[TtlAddObjectForm]
Caption=Add new object
pcObjects.tsTables.Caption=Tables
pcObjects.tsViews.Caption=Views
pcObjects.tsProcedures.Caption=Procedures
pcObjects.tsSynonyms.Caption=Synonyms
pTop.lInstruction.Caption=Select an object and press the "Add Object" button to add new object to the query
pTop.lFilterBySchema.Caption=Filter objects by Schema name:
pBottom.bAdd.Caption=&Add Object
pBottom.bClose.Caption=Close

[TtlProcedureParams]
Caption=Edit Procedure Parameter Values
lPrompt.Caption=Edit parameter values for selected procedure:
bOk.Caption=OK
bCancel.Caption=Cancel

[TtlQueryPropsOracleForm]
Caption=Query Properties
pButtons.bOk.Caption=OK
pButtons.bCancel.Caption=Cancel
pSelectType.gbSelectType.rbNone.Caption=Default
)LNG";
    // The view points at static storage, so it stays valid for the whole run and nobody has to
    // free it. Parsing copies each entry into strings of its own, so a language source does not
    // depend on this view after loading. Lines that begin with a semicolon are dropped by the
    // parser, which is why the notes at the top of the text never show up as entries, while a
    // semicolon inside a value is kept.
    return text;
}

} // namespace orvex
