CREATE PROCEDURE [dbo].[clrProc]
  @s [nvarchar](max) = N'none'
  WITH EXECUTE AS OWNER
AS
EXTERNAL NAME [Tools].[Tools.Procs].[Run]
GO

CREATE PROCEDURE dbo.p @a int AS SELECT @a
GO

EXEC sp_addextendedproperty 'MS_Description', N'First of the group', 'schema', N'dbo', 'procedure', N'p'
GO

EXEC sp_addextendedproperty 'MS_Description', N'The a', 'schema', N'dbo', 'procedure', N'p', 'parameter', N'@a'
GO

CREATE PROCEDURE dbo.p;2 @b nvarchar(10) = N'x' AS SELECT @b
GO