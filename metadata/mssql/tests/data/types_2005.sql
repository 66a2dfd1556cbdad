CREATE TYPE [dbo].[Name]
FROM nvarchar(20) NOT NULL
GO

CREATE TYPE [geo].[Point]
EXTERNAL NAME [Geo].[Geo.Point]
GO

CREATE TYPE [dbo].[Qty]
FROM int NULL
GO

EXEC sp_bindefault N'dbo.dZero', N'dbo.Qty'
GO

EXEC sp_bindrule N'dbo.rPos', N'dbo.Qty'
GO

EXEC sp_addextendedproperty 'MS_Description', N'Quantity', 'schema', N'dbo', 'type', N'Qty'
GO