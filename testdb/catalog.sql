-- Catalogue view and read-only login of the test database.
-- psql variables: reader (login name), reader_password, dbname.

\ir catalog-view.sql

-- Read-only login: it may connect and SELECT, nothing else. Logins belong to
-- the cluster: a second database of the same server (the fixtures) finds it
-- made already and only adds its own grants.
SELECT NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = :'reader') AS make_reader \gset
\if :make_reader
CREATE ROLE :"reader" LOGIN PASSWORD :'reader_password'
    NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION;
\endif
REVOKE ALL ON SCHEMA public FROM PUBLIC;
REVOKE TEMPORARY ON DATABASE :"dbname" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"dbname" TO :"reader";
GRANT USAGE ON SCHEMA public TO :"reader";
GRANT SELECT ON ALL TABLES IN SCHEMA public TO :"reader";
