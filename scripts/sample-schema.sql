-- Sample schema qan_fat for the demo and the end-to-end tests. Replaces any
-- existing qan_fat. Load it with a utf8mb4 client, e.g.
--   mariadb --no-defaults --default-character-set=utf8mb4 ... < scripts/sample-schema.sql
--
-- What the index statement returns for it (the server lists the columns of an
-- index sorted by name, not in index order):
--   t_user       uk_email                email
--   t_user       idx_region_created      created_at,region_id
--   t_order      uk_order_no             order_no
--   t_order      idx_user                user_id
--   t_order      idx_user_time           created_at,user_id
--   t_order      idx_status              status
--   t_order      idx_time_status_amount  amount,created_at,status
--   t_order      idx_same_as_pk          id
--   t_log        idx_created             created_at
--   订单明细     索引_订单号             订单号
--   订单明细     索引_商品_数量          商品名称,数量
--   订单明细     idx_größe               größe
--   null         idx_code                code
--   t_odd_names  a: b                    a,b
--   t_odd_names  idx_b_a                 a,b
-- t_region has only its primary key and does not appear.
SET NAMES utf8mb4;

DROP DATABASE IF EXISTS qan_fat;
CREATE DATABASE qan_fat CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE qan_fat;

-- Primary key only.
CREATE TABLE t_region (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(64) NOT NULL
) ENGINE = InnoDB;

-- A unique index and a two-column index.
CREATE TABLE t_user (
  id BIGINT NOT NULL PRIMARY KEY,
  email VARCHAR(128) NOT NULL,
  region_id INT NULL,
  created_at DATETIME NOT NULL,
  UNIQUE KEY uk_email (email),
  KEY idx_region_created (region_id, created_at)
) ENGINE = InnoDB;

-- Several indexes: unique, one column, two and three columns, and one on the
-- primary key's own column under another name.
CREATE TABLE t_order (
  id BIGINT NOT NULL PRIMARY KEY,
  order_no VARCHAR(32) NOT NULL,
  user_id BIGINT NOT NULL,
  status TINYINT NOT NULL,
  amount DECIMAL(12, 2) NOT NULL,
  created_at DATETIME NOT NULL,
  UNIQUE KEY uk_order_no (order_no),
  KEY idx_user (user_id),
  KEY idx_user_time (user_id, created_at),
  KEY idx_status (status),
  KEY idx_time_status_amount (created_at, status, amount),
  KEY idx_same_as_pk (id)
) ENGINE = InnoDB;

-- No primary key at all.
CREATE TABLE t_log (
  created_at DATETIME NOT NULL,
  message VARCHAR(255) NOT NULL,
  KEY idx_created (created_at)
) ENGINE = InnoDB;

-- Non-ASCII table, column and index names.
CREATE TABLE `订单明细` (
  `编号` BIGINT NOT NULL PRIMARY KEY,
  `订单号` VARCHAR(32) NOT NULL,
  `商品名称` VARCHAR(128) NOT NULL,
  `数量` INT NOT NULL,
  `größe` VARCHAR(8) NULL,
  KEY `索引_订单号` (`订单号`),
  KEY `索引_商品_数量` (`商品名称`, `数量`),
  KEY `idx_größe` (`größe`)
) ENGINE = InnoDB;

-- A table named null: exported in double quotes ("null":), so that index.yml
-- reads it back as the table null (unquoted, YAML reads a null key, which
-- drops the entry).
CREATE TABLE `null` (
  id INT NOT NULL PRIMARY KEY,
  code VARCHAR(16) NULL,
  KEY idx_code (code)
) ENGINE = InnoDB;

-- An index named "a: b" (exported in double quotes: unquoted, its line would
-- not read back as YAML), and an index whose columns are not in name order.
CREATE TABLE t_odd_names (
  id INT NOT NULL PRIMARY KEY,
  a INT NULL,
  b INT NULL,
  KEY `a: b` (a, b),
  KEY idx_b_a (b, a)
) ENGINE = InnoDB;

INSERT INTO t_region (id, name) VALUES (1, 'north'), (2, 'south');
INSERT INTO t_user (id, email, region_id, created_at) VALUES
  (1, 'a@example.com', 1, '2024-01-02 03:04:05'),
  (2, 'b@example.com', 2, '2024-02-03 04:05:06');
INSERT INTO t_order (id, order_no, user_id, status, amount, created_at) VALUES
  (1, 'NO-0001', 1, 1, 12.50, '2024-03-01 10:00:00'),
  (2, 'NO-0002', 2, 2, 99.00, '2024-03-02 11:00:00');
INSERT INTO `订单明细` (`编号`, `订单号`, `商品名称`, `数量`, `größe`) VALUES
  (1, 'NO-0001', '茶杯', 2, 'M'),
  (2, 'NO-0002', '茶壶', 1, NULL);
