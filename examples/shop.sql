-- A small shop: the source database of the bundled example migration.
PRAGMA foreign_keys = ON;

CREATE TABLE customers (
  customer_id INTEGER PRIMARY KEY AUTOINCREMENT,
  name        VARCHAR(100) NOT NULL,
  city        VARCHAR(60),
  email       VARCHAR(120),
  created_at  TIMESTAMP NOT NULL
);

CREATE TABLE products (
  product_id  INTEGER PRIMARY KEY AUTOINCREMENT,
  title       VARCHAR(120) NOT NULL,
  price       DECIMAL(10,2) NOT NULL,
  weight_kg   DOUBLE,
  picture     BLOB,
  description TEXT
);

CREATE TABLE orders (
  order_id    INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL REFERENCES customers(customer_id),
  ordered_on  DATE NOT NULL,
  shipped_at  TIMESTAMP,
  note        VARCHAR(200)
);

CREATE TABLE order_lines (
  order_id    INTEGER NOT NULL REFERENCES orders(order_id),
  line_no     INTEGER NOT NULL,
  product_id  INTEGER NOT NULL REFERENCES products(product_id),
  quantity    INTEGER NOT NULL,
  unit_price  DECIMAL(10,2) NOT NULL,
  PRIMARY KEY (order_id, line_no)
);
CREATE INDEX ix_order_lines_product ON order_lines(product_id);

INSERT INTO customers (name, city, email, created_at) VALUES
  ('Ada Lovelace', 'London', 'ada@example.org', '2024-01-05 09:30:00.125'),
  ('Jürgen Müller', 'München', NULL, '2024-02-11 14:02:45.000'),
  ('Seán O''Brien', 'Cork', 'sean@example.org', '2024-03-01 08:00:00.000'),
  ('Åsa Ström', NULL, 'asa@example.org', '2024-03-15 17:45:10.500'),
  ('山田 太郎', '東京', NULL, '2024-04-01 00:00:00.000');

INSERT INTO products (title, price, weight_kg, picture, description) VALUES
  ('Tea pot', 24.90, 1.25, X'89504E470D0A1A0A', 'Stoneware, 1.2 l'),
  ('Crème brûlée set', 18.50, 0.8, NULL, 'Four ramekins & a torch'),
  ('Umbrella "Storm"', 35.00, 0.45, X'00FF10', NULL),
  ('Notebook', 3.99, 0.2, NULL, 'Lined; 80 sheets');

INSERT INTO orders (customer_id, ordered_on, shipped_at, note) VALUES
  (1, '2024-05-02', '2024-05-03 10:15:00.000', NULL),
  (2, '2024-05-04', NULL, 'Bitte klingeln'),
  (3, '2024-05-06', '2024-05-08 16:40:30.250', 'Leave at the neighbour''s'),
  (5, '2024-05-07', NULL, '配達は午前中');

INSERT INTO order_lines (order_id, line_no, product_id, quantity, unit_price) VALUES
  (1, 1, 1, 1, 24.90),
  (1, 2, 4, 3, 3.99),
  (2, 1, 2, 2, 18.50),
  (3, 1, 3, 1, 35.00),
  (3, 2, 4, 10, 3.49),
  (4, 1, 1, 2, 22.00);
