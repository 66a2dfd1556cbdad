CREATE DATABASE [Shop]]DB]
GO
USE [Shop]]DB]
GO
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[order items]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
    drop table [dbo].[order items]
GO

if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[orders]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
    drop table [dbo].[orders]
GO

if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[O''Brien]]s]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
    drop table [dbo].[O'Brien]]s]
GO

if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[employees]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
    drop table [dbo].[employees]
GO

if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[customers]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
    drop table [dbo].[customers]
GO



CREATE TABLE [dbo].[customers] (
  [id] int IDENTITY(0, 1) NOT NULL,
  [name] nvarchar(50) COLLATE Latin1_General_CI_AS DEFAULT N'n/a' NULL,
  [note]]x] nvarchar(max) COLLATE Latin1_General_CI_AS NULL,
  [photo] image NULL
)
TEXTIMAGE_ON [BLOBS]
GO

ALTER TABLE [dbo].[customers]
    ADD PRIMARY KEY CLUSTERED ([id])
WITH (
    IGNORE_DUP_KEY = OFF)
GO

CREATE UNIQUE NONCLUSTERED INDEX [uq name] ON [dbo].[customers]
    ([name])
WITH (
    IGNORE_DUP_KEY = OFF)
GO

CREATE TABLE [dbo].[employees] (
  [id] int NOT NULL,
  [manager_id] int NULL
)
GO

ALTER TABLE [dbo].[employees]
    ADD PRIMARY KEY CLUSTERED ([id])
WITH (
    IGNORE_DUP_KEY = OFF)
GO

CREATE TABLE [dbo].[O'Brien]]s] (
  [when] datetime NULL,
  [flag] bit DEFAULT 1 NULL
)
GO

CREATE TABLE [dbo].[orders] (
  [id] int IDENTITY(1, 1) NOT NULL,
  [customer_id] int NULL,
  [total] decimal(10, 2) DEFAULT 0 NULL,
  [created] datetime DEFAULT getdate() NULL
)
GO

ALTER TABLE [dbo].[orders]
    ADD PRIMARY KEY CLUSTERED ([id])
WITH (
    IGNORE_DUP_KEY = OFF)
GO

CREATE NONCLUSTERED INDEX [by created] ON [dbo].[orders]
    ([created] DESC)
GO

CREATE TABLE [dbo].[order items] (
  [order_id] int NOT NULL,
  [line] smallint NOT NULL,
  [qty] int DEFAULT 1 NULL
)
GO

ALTER TABLE [dbo].[order items]
    ADD CONSTRAINT [pk_items] 
    PRIMARY KEY CLUSTERED ([order_id], [line])
WITH (
    IGNORE_DUP_KEY = OFF)
GO



ALTER TABLE [dbo].[orders]
    ADD CONSTRAINT [fk_orders_customers] FOREIGN KEY ([customer_id]) 
    REFERENCES [dbo].[customers] ([id]) 
    ON UPDATE CASCADE
    ON DELETE NO ACTION
GO

ALTER TABLE [dbo].[order items]
    ADD CONSTRAINT [fk_items_orders] FOREIGN KEY ([order_id]) 
    REFERENCES [dbo].[orders] ([id]) 
    ON UPDATE NO ACTION
    ON DELETE CASCADE
GO