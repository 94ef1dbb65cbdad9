-- Catalogue view and read-only login of the test database.
-- psql variables: reader (login name), reader_password.

-- The bridge's Oracle kinds ask the catalogue through all_tab_columns with
-- UPPER() on both sides and expect upper-case names back, as Oracle stores
-- unquoted identifiers. PostgreSQL folds them to lower case, so the view
-- upper-cases them. VARCHAR, not TEXT, so ODBC reports ordinary text columns.
CREATE VIEW all_tab_columns AS
SELECT CAST(upper(n.nspname) AS VARCHAR(128)) AS owner,
       CAST(upper(c.relname) AS VARCHAR(128)) AS table_name,
       CAST(upper(a.attname) AS VARCHAR(128)) AS column_name,
       CAST(upper(format_type(a.atttypid, a.atttypmod)) AS VARCHAR(128)) AS data_type,
       CAST(a.attnum AS INTEGER) AS column_id,
       CAST(CASE WHEN a.attnotnull THEN 'N' ELSE 'Y' END AS VARCHAR(1)) AS nullable
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid
WHERE n.nspname = 'public'
  AND c.relkind IN ('r', 'v', 'm', 'p')
  AND c.relname <> 'all_tab_columns'
  AND a.attnum > 0
  AND NOT a.attisdropped;

-- Read-only login: it may connect and SELECT, nothing else.
CREATE ROLE :"reader" LOGIN PASSWORD :'reader_password'
    NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
REVOKE TEMPORARY ON DATABASE :"dbname" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"dbname" TO :"reader";
GRANT USAGE ON SCHEMA public TO :"reader";
GRANT SELECT ON ALL TABLES IN SCHEMA public TO :"reader";
