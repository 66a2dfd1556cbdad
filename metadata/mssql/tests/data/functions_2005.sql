CREATE FUNCTION [dbo].[clrF]
  ( @a [int] )
RETURNS [int]
  WITH EXECUTE AS CALLER, RETURNS NULL ON NULL INPUT
AS
EXTERNAL NAME [Tools].[Tools.Funcs].[Twice]
GO

CREATE FUNCTION dbo.fScalar (@a int) RETURNS nvarchar(20) AS BEGIN RETURN N'x' END
GO

EXEC sp_addextendedproperty 'MS_Description', N'Scalar', 'schema', N'dbo', 'function', N'fScalar'
GO

EXEC sp_addextendedproperty 'MS_Description', N'the a', 'schema', N'dbo', 'function', N'fScalar', 'parameter', N'@a'
GO

CREATE FUNCTION dbo.fTable () RETURNS @r TABLE (a int NOT NULL, b int NOT NULL, PRIMARY KEY (a, b)) AS BEGIN RETURN END
GO