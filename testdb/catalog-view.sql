-- Oracle-style catalogue view over schema public.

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
