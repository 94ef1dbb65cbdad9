#!/usr/bin/env python3
"""Checks the running test database through unixODBC, the way the bridge reaches it.

Usage: smoke_test.py <run-dir>   (the folder given to pg-test-server.sh start)
"""

import datetime
import os
import sys
import unittest

RUN_DIR = None
ENV = {}

RURIZUR_TABLES = [
    "STUDENTS", "SCHOOLS", "DISTRICT_TEACHERS", "SCHOOL_TEACHERS", "CONTACT_NUMBERS", "ADDRESSES",
    "SCHOOL_CURRICULUM", "STUDENT_SCHEDULE", "MASTER_CLASS_SCHEDULE", "MASTER_CLASS_SUBSECTIONS",
    "STUDENT_GRADE_HISTORY", "ATTENDANCE_CODES", "CLASS_ATTENDANCE_CODES",
    "SCHOOL_ATTENDANCE_CYCLES", "CALENDAR", "CLASS_ATTENDANCE_DETAIL", "ATTENDANCE_DAILIES2",
    "BUS_STOPS", "BUS_DESTINATIONS",
]

# The catalogue questions exactly as the bridge words them for its Oracle kinds.
TABLE_EXISTS = "SELECT DISTINCT table_name FROM all_tab_columns WHERE UPPER(table_name) = UPPER('%s')"
FIELD_EXISTS = ("SELECT column_name FROM all_tab_columns WHERE UPPER(table_name) = UPPER('%s') "
                "AND UPPER(column_name) = UPPER('%s')")
WHOLE_SCHEMA = "SELECT table_name as table_name, column_name as column_name FROM all_tab_columns "


def load_env(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                key, _, value = line.partition("=")
                values[key] = value
    return values


def first_year():
    """The first school year of the dataset, as its label and its starting calendar year."""
    label = ENV["RZ_TESTDB_YEARS"].split(",")[0]
    return label, int(label[:4])


def connect(user, password, **kw):
    return pyodbc.connect("DSN=%s;UID=%s;PWD=%s" % (ENV["RZ_TESTDB_DSN"], user, password), **kw)


def reader():
    return connect(ENV["RZ_TESTDB_USER"], ENV["RZ_TESTDB_PASSWORD"])


def admin():
    return connect(ENV["RZ_TESTDB_ADMIN_USER"], ENV["RZ_TESTDB_ADMIN_PASSWORD"], autocommit=True)


class ReaderLogin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.conn = reader()

    @classmethod
    def tearDownClass(cls):
        cls.conn.close()

    def rows(self, sql):
        cur = self.conn.cursor()
        try:
            return [tuple(r) for r in cur.execute(sql).fetchall()]
        finally:
            cur.close()

    def test_wrong_password_is_refused(self):
        with self.assertRaises(pyodbc.Error):
            connect(ENV["RZ_TESTDB_USER"], ENV["RZ_TESTDB_PASSWORD"] + "x").close()

    def test_table_exists_answers_any_case(self):
        for name in ["STUDENTS", "students", "Students"]:
            self.assertEqual(self.rows(TABLE_EXISTS % name), [("STUDENTS",)], name)
        self.assertEqual(self.rows(TABLE_EXISTS % "NO_SUCH_TABLE"), [])
        self.assertEqual(self.rows(TABLE_EXISTS % "ALL_TAB_COLUMNS"), [])

    def test_field_exists_answers_upper_case_names(self):
        self.assertEqual(self.rows(FIELD_EXISTS % ("students", "student_id")), [("STUDENT_ID",)])
        self.assertEqual(self.rows(FIELD_EXISTS % ("CLASS_ATTENDANCE_DETAIL", "LAST_UPDATED")),
                         [("LAST_UPDATED",)])
        self.assertEqual(self.rows(FIELD_EXISTS % ("STUDENTS", "IS_DISCIPINARIAN")), [])

    def test_every_rurizur_table_is_catalogued_in_upper_case(self):
        schema = self.rows(WHOLE_SCHEMA)
        tables = sorted({t for t, _ in schema})
        self.assertEqual(tables, sorted(RURIZUR_TABLES))
        lower = [(t, c) for t, c in schema if t != t.upper() or c != c.upper()]
        self.assertEqual(lower, [])
        self.assertIn(("STUDENTS", "STUDENT_ID"), schema)
        self.assertIn(("ATTENDANCE_DAILIES2", "DAY_PRESENT"), schema)

    def test_every_table_has_rows(self):
        for table in RURIZUR_TABLES:
            (count,), = self.rows("SELECT COUNT(*) FROM %s" % table)
            self.assertGreater(count, 0, table)

    def test_oracle_style_query_with_date_literal(self):
        rows = self.rows(
            "SELECT contacts.STUDENT_ID, students.STUDENT_ID, students.CURRENT_SCHOOL, "
            "students.CURRENT_WITHDRAWAL_DATE FROM CONTACT_NUMBERS contacts, STUDENTS students  "
            "WHERE students.CURRENT_SCHOOL = '101' AND contacts.STUDENT_ID = students.STUDENT_ID "
            "AND students.CURRENT_WITHDRAWAL_DATE > TO_DATE( '%d0901', 'YYYYMMDD' ) "
            "ORDER BY contacts.STUDENT_ID" % first_year()[1])
        self.assertGreater(len(rows), 0)
        self.assertTrue(all(r[0] == r[1] and r[2] == "101" for r in rows))

    def test_attendance_window_filter_on_change_stamps(self):
        sql = ("SELECT DISTINCT att.STUDENT_ID, att.ATTENDANCE_DATE FROM ATTENDANCE_DAILIES2 att  "
               "WHERE att.SCHOOL_YEAR = '%s' AND att.SCHOOL_CODE = '101' AND "
               "(att.ATTENDANCE_CODE <> '-' OR att.ATTENDANCE_CODE IS NULL) AND "
               "(att.DAY_PRESENT <> 1 OR att.DAY_PRESENT IS NULL) AND "
               "( att.CREATED_ON >= %s OR att.LAST_UPDATED >= %s) AND "
               "( att.CREATED_ON <= %s OR att.LAST_UPDATED <= %s) ORDER BY att.STUDENT_ID")
        label, year = first_year()
        october = sql % ((label,) + ("TO_DATE( '%d1001', 'YYYYMMDD' )" % year,) * 2 +
                         ("TO_DATE( '%d1031', 'YYYYMMDD' )" % year,) * 2)
        rows = self.rows(october)
        self.assertGreater(len(rows), 0)
        # Marks created in October may be updated later, never dated after it.
        self.assertTrue(all(r[1] <= datetime.date(year, 10, 31) for r in rows))

    def test_teacher_list_sort_expression(self):
        rows = self.rows(
            "SELECT DISTINCT staff.TEACHER_ID, staff.TEACHER_LAST_NAME, case staff.TEACHER_LAST_NAME "
            "when '' then 1 else 0 end as order1 FROM DISTRICT_TEACHERS staff, SCHOOL_TEACHERS school"
            "  WHERE school.SCHOOL_CODE = '101' AND staff.SCHOOL_YEAR = school.SCHOOL_YEAR AND "
            "staff.SCHOOL_YEAR = '%s' AND staff.TEACHER_ID = school.TEACHER_ID "
            "ORDER BY order1, staff.TEACHER_ID" % first_year()[0])
        ids = [r[0] for r in rows]
        self.assertIn("BLNK", ids)
        self.assertNotIn("T9999", ids)  # listed at the school, absent from the district
        order = [r[2] for r in rows]
        self.assertEqual(order, sorted(order))

    def test_text_survives_the_driver(self):
        rows = dict(((r[0], r[1:]) for r in self.rows(
            "SELECT s.STUDENT_ID, s.FIRST_NAME, s.LAST_NAME, s.MIDDLE_NAME, s.NICKNAME "
            "FROM STUDENTS s WHERE s.CURRENT_SCHOOL = '101' AND s.SCHOOL_YEAR = '%s'"
            % first_year()[0])))
        self.assertEqual(rows["100001"], ("Zoë", "O'Brien", "Ångström", "Zo \U0001F41D"))
        self.assertEqual(rows["100002"][:3], ("Michał", "Wiśniewski", "Łukasz"))
        self.assertIn("\t", rows["100007"][1])
        self.assertEqual(rows["100006"][0], "  Renée  ")

    def test_writes_are_refused(self):
        statements = [
            "INSERT INTO STUDENTS (STUDENT_ID) VALUES ('X1')",
            "UPDATE STUDENTS SET FIRST_NAME = 'X' WHERE STUDENT_ID = '100001'",
            "DELETE FROM CALENDAR",
            "CREATE TABLE SCRATCH (A INTEGER)",
            "CREATE TEMPORARY TABLE SCRATCH (A INTEGER)",
            "DROP VIEW all_tab_columns",
        ]
        for sql in statements:
            cur = self.conn.cursor()
            with self.assertRaises(pyodbc.Error, msg=sql) as caught:
                cur.execute(sql)
            self.assertIn("42501", str(caught.exception), sql)  # insufficient privilege
            cur.close()
            self.conn.rollback()


class AdminLogin(unittest.TestCase):
    def test_admin_can_end_a_reader_session(self):
        victim = reader()
        (pid,), = victim.cursor().execute("SELECT pg_backend_pid()").fetchall()
        victim.rollback()
        boss = admin()
        try:
            (done,), = boss.cursor().execute("SELECT pg_terminate_backend(?)", pid).fetchall()
            self.assertTrue(done)
        finally:
            boss.close()
        with self.assertRaises(pyodbc.Error):
            victim.cursor().execute("SELECT COUNT(*) FROM STUDENTS").fetchall()
        try:
            victim.close()
        except pyodbc.Error:
            pass


def main():
    global RUN_DIR, ENV, pyodbc
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    RUN_DIR = os.path.abspath(sys.argv[1])
    ENV = load_env(os.path.join(RUN_DIR, "connection.env"))
    ENV.update(load_env(os.path.join(RUN_DIR, "dataset.env")))
    os.environ["ODBCINI"] = ENV["RZ_TESTDB_ODBCINI"]
    os.environ["ODBCSYSINI"] = ENV["RZ_TESTDB_ODBCSYSINI"]
    try:
        import pyodbc as module
    except ImportError:
        print("smoke_test: python3 module pyodbc missing (package python3-pyodbc)", file=sys.stderr)
        return 1
    pyodbc = module
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


pyodbc = None

if __name__ == "__main__":
    sys.exit(main())
