-- Load with variable substitution off (sqlcmd -x): texts in this script may hold $(...).
SET XACT_ABORT OFF
CREATE TABLE [dbo].[region] (
  [id] int IDENTITY(1, 1) NOT NULL,
  [name] nvarchar(60) NOT NULL
)
GO

ALTER TABLE [dbo].[region]
    ADD CONSTRAINT [pk_region] 
    PRIMARY KEY CLUSTERED ([id])
WITH (
    IGNORE_DUP_KEY = OFF)
GO

CREATE TABLE [dbo].[customer] (
  [id] int IDENTITY(1, 1) NOT NULL,
  [region_id] int NOT NULL,
  [name] nvarchar(100) NOT NULL,
  [note] nvarchar(max) NULL,
  [created] datetime2 NULL,
  [balance] float NULL
)
GO

ALTER TABLE [dbo].[customer]
    ADD CONSTRAINT [pk_customer] 
    PRIMARY KEY CLUSTERED ([id])
WITH (
    IGNORE_DUP_KEY = OFF)
GO

CREATE TABLE [dbo].[invoice] (
  [id] int IDENTITY(1, 1) NOT NULL,
  [customer_id] int NOT NULL,
  [issued] datetime2 NOT NULL,
  [amount] float NULL,
  [scan] image NULL
)
GO

ALTER TABLE [dbo].[invoice]
    ADD CONSTRAINT [pk_invoice] 
    PRIMARY KEY CLUSTERED ([id])
WITH (
    IGNORE_DUP_KEY = OFF)
GO



ALTER TABLE [dbo].[customer]
    ADD FOREIGN KEY ([region_id]) 
    REFERENCES [dbo].[region] ([id]) 
    ON UPDATE NO ACTION
    ON DELETE NO ACTION
GO

ALTER TABLE [dbo].[invoice]
    ADD FOREIGN KEY ([customer_id]) 
    REFERENCES [dbo].[customer] ([id]) 
    ON UPDATE NO ACTION
    ON DELETE NO ACTION
GO

SET IDENTITY_INSERT [dbo].[region] ON
GO
INSERT INTO [dbo].[region]([id], [name]) VALUES
(1,N'North')

GO
INSERT INTO [dbo].[region]([id], [name]) VALUES
(2,N'Süd')

GO
INSERT INTO [dbo].[region]([id], [name]) VALUES
(3,N'L''Est')

GO
SET IDENTITY_INSERT [dbo].[region] OFF
GO
SET IDENTITY_INSERT [dbo].[customer] ON
GO
INSERT INTO [dbo].[customer]([id], [region_id], [name], [note], [created], [balance]) VALUES
(1,1,N'O''Brien & Sons',N'says "hi" -- not a comment','2024-02-29 13:45:10.2500000',1234.5)

GO
INSERT INTO [dbo].[customer]([id], [region_id], [name], [note], [created], [balance]) VALUES
(2,2,N'Zoë Ångström',NULL,'1999-12-31 23:59:59.0000000',-0.1)

GO
INSERT INTO [dbo].[customer]([id], [region_id], [name], [note], [created], [balance]) VALUES
(3,2,N'東京商事',N'rocket 🚀 */ GO',NULL,NULL)

GO
INSERT INTO [dbo].[customer]([id], [region_id], [name], [note], [created], [balance]) VALUES
(4,3,N'Nil',N'','2001-02-03 00:00:00.0000000',0)

GO
SET IDENTITY_INSERT [dbo].[customer] OFF
GO
SET IDENTITY_INSERT [dbo].[invoice] ON
GO
INSERT INTO [dbo].[invoice]([id], [customer_id], [issued], [amount], [scan]) VALUES
(1,1,'2024-03-01 09:00:00.0000000',99.99,0xDEADBEEF00)

GO
INSERT INTO [dbo].[invoice]([id], [customer_id], [issued], [amount], [scan]) VALUES
(2,1,'2024-03-02 10:30:00.5000000',1e+21,NULL)

GO
INSERT INTO [dbo].[invoice]([id], [customer_id], [issued], [amount], [scan]) VALUES
(3,2,'2024-03-03 00:00:00.0000000',NULL,0x)

GO
INSERT INTO [dbo].[invoice]([id], [customer_id], [issued], [amount], [scan]) VALUES
(4,3,'2024-03-04 12:00:00.0000000',3,0x00)

GO
INSERT INTO [dbo].[invoice]([id], [customer_id], [issued], [amount], [scan]) VALUES
(5,4,'2024-03-05 23:59:59.9990000',0.000125,NULL)

GO
INSERT INTO [dbo].[invoice]([id], [customer_id], [issued], [amount], [scan]) VALUES
(6,4,'2024-03-06 08:15:00.0000000',7,0x0102)

GO
INSERT INTO [dbo].[invoice]([id], [customer_id], [issued], [amount], [scan]) VALUES
(7,2,'2024-03-07 18:00:00.0000000',-12.75,NULL)

GO
SET IDENTITY_INSERT [dbo].[invoice] OFF
GO
