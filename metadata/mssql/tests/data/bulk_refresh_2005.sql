CREATE TABLE [dbo].[Customers] (
  [ID] int IDENTITY(1, 1) NOT NULL,
  [Name] nvarchar(100) COLLATE Latin1_General_CI_AS NOT NULL,
  [Notes] nvarchar(max) COLLATE Latin1_General_CI_AS NULL,
  CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ([ID]),
  CONSTRAINT [CK_Customers_Name] CHECK ([Name]<>N'')
)
ON [PRIMARY]
GO

EXEC sp_addextendedproperty 'MS_Description', N'Customers of the shop', 'schema', N'dbo', 'table', N'Customers'
GO

EXEC sp_addextendedproperty 'MS_Description', N'Free text', 'schema', N'dbo', 'table', N'Customers', 'column', N'Notes'
GO

CREATE UNIQUE NONCLUSTERED INDEX [IX_Customers_Name] ON [dbo].[Customers]
    ([Name] DESC)
WITH (
    IGNORE_DUP_KEY = OFF)
    ON [PRIMARY]
GO

CREATE TRIGGER [dbo].[trCustomersAudit] ON [dbo].[Customers]
WITH EXECUTE AS CALLER
FOR INSERT, UPDATE
AS
  UPDATE dbo.Customers SET Name = LTRIM(Name) WHERE ID IN (SELECT ID FROM inserted)
GO

CREATE TABLE [sales].[Orders] (
  [ID] bigint IDENTITY(5000000000, 10) NOT NULL,
  [CustomerID] int NOT NULL,
  [Qty] int DEFAULT (1) NOT NULL,
  PRIMARY KEY CLUSTERED ([ID]),
  CHECK ([Qty]>(0)),
  CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ([CustomerID]) 
    REFERENCES [dbo].[Customers] ([ID]) 
    ON UPDATE NO ACTION
    ON DELETE CASCADE
)
ON [PRIMARY]
GO

CREATE TRIGGER [sales].[trOrdersNoDelete] ON [sales].[Orders]
WITH EXECUTE AS CALLER
INSTEAD OF DELETE
AS
  RAISERROR('No deletes', 16, 1)
GO

ALTER TABLE [sales].[Orders]
DISABLE TRIGGER [trOrdersNoDelete]
GO