CREATE TABLE t (a int)
GO
INSERT INTO t VALUES (1) -- GO
/* GO /* nested */ GO */
SELECT 'GO
GO' , [a]]GO], "x"
go 5
GO
