-- Source of the import engine's end-to-end tests: a chain of foreign keys (invoice -> customer
-- -> region), auto-increment keys, apostrophes, non-ASCII text, NULLs, BLOBs, timestamps, floats.
PRAGMA foreign_keys = ON;

CREATE TABLE region (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name VARCHAR(60) NOT NULL
);

CREATE TABLE customer (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    region_id INTEGER NOT NULL REFERENCES region (id),
    name VARCHAR(100) NOT NULL,
    note TEXT,
    created TIMESTAMP,
    balance FLOAT
);

CREATE TABLE invoice (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    customer_id INTEGER NOT NULL REFERENCES customer (id),
    issued TIMESTAMP NOT NULL,
    amount FLOAT,
    scan BLOB
);

INSERT INTO region (name) VALUES ('North');
INSERT INTO region (name) VALUES ('Süd');
INSERT INTO region (name) VALUES ('L''Est');

INSERT INTO customer (region_id, name, note, created, balance)
    VALUES (1, 'O''Brien & Sons', 'says "hi" -- not a comment', '2024-02-29 13:45:10.250', 1234.5);
INSERT INTO customer (region_id, name, note, created, balance)
    VALUES (2, 'Zoë Ångström', NULL, '1999-12-31 23:59:59', -0.1);
INSERT INTO customer (region_id, name, note, created, balance)
    VALUES (2, '東京商事', 'rocket 🚀 */ GO', NULL, NULL);
INSERT INTO customer (region_id, name, note, created, balance)
    VALUES (3, 'Nil', '', '2001-02-03 00:00:00', 0);

INSERT INTO invoice (customer_id, issued, amount, scan) VALUES (1, '2024-03-01 09:00:00', 99.99, X'DEADBEEF00');
INSERT INTO invoice (customer_id, issued, amount, scan) VALUES (1, '2024-03-02 10:30:00.5', 1e21, NULL);
INSERT INTO invoice (customer_id, issued, amount, scan) VALUES (2, '2024-03-03 00:00:00', NULL, X'');
INSERT INTO invoice (customer_id, issued, amount, scan) VALUES (3, '2024-03-04 12:00:00', 3.0, X'00');
INSERT INTO invoice (customer_id, issued, amount, scan) VALUES (4, '2024-03-05 23:59:59.999', 0.000125, NULL);
INSERT INTO invoice (customer_id, issued, amount, scan) VALUES (4, '2024-03-06 08:15:00', 7, X'0102');
INSERT INTO invoice (customer_id, issued, amount, scan) VALUES (2, '2024-03-07 18:00:00', -12.75, NULL);
