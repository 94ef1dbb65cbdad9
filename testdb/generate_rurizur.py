#!/usr/bin/env python3
"""Writes a deterministic sample Rurizur database as one PostgreSQL script.

The script creates every Rurizur table the bridge reads and fills it with COPY
blocks. The same arguments always give the same bytes: all randomness comes
from random.Random seeded with text, and nothing depends on the clock, the
locale or hash ordering.

Usage: generate_rurizur.py [--seed N] [--schools N] [--students N | --total-students N]
                           [--years N] [--first-year YYYY] [--mark-rate F] [--out FILE]
                           [--summary FILE]
"""

import argparse
import datetime as dt
import random
import sys

# Column types. Text is VARCHAR (not TEXT) so that ODBC reports it the way an
# Oracle VARCHAR2 column would, and numbers that the bridge compares in SQL
# (DAY_PRESENT <> 1) are numeric.
ID = "VARCHAR(20)"
CODE = "VARCHAR(20)"
YEAR = "VARCHAR(9)"
FLAG = "VARCHAR(10)"
NAME = "VARCHAR(80)"
TEXT = "VARCHAR(255)"
DATE = "DATE"
STAMP = "TIMESTAMP"
NUM = "NUMERIC"
GRADE = "NUMERIC(5,2)"
SMALL = "SMALLINT"
PHONE = "VARCHAR(40)"

SCHEMA = [
    ("SCHOOLS", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_NAME", NAME), ("SCHOOL_YEAR", YEAR),
        ("SCHOOL_START_DATE", DATE), ("SCHOOL_END_DATE", DATE), ("PRINCIPAL_NAME", NAME),
        ("SCHOOL_PHONE", CODE), ("SCHOOL_TYPE", CODE)]),
    ("STUDENTS", [
        ("STUDENT_ID", ID), ("SCHOOL_YEAR", YEAR), ("CURRENT_SCHOOL", CODE),
        ("CURRENT_ENTRY_DATE", DATE), ("CURRENT_WITHDRAWAL_DATE", DATE), ("STATE_ID_NUMBER", ID),
        ("LAST_NAME", NAME), ("FIRST_NAME", NAME), ("MIDDLE_NAME", NAME), ("STUDENT_NAME", TEXT),
        ("SUFFIX", CODE), ("NICKNAME", NAME), ("DATE_OF_BIRTH", DATE), ("GENDER", CODE),
        ("GENDER_CODE", FLAG), ("ETHNICITY_PRIMARY", NAME), ("ETHNICITY_PRIMARY_CODE", CODE),
        ("ETHNICITY_SECONDARY", NAME), ("ETHNICITY_SECONDARY_CODE", CODE),
        ("ETHNICITY_HISPANIC", NAME), ("ETHNICITY_HISPANIC_CODE", CODE), ("GRADE_LEVEL", CODE),
        ("CURRICULUM", NAME), ("YEAR_OF_GRADUATION", CODE), ("DATE_OF_GRADUATION", DATE),
        ("CLASS_OF", CODE), ("SESSION_CODE", CODE), ("COUNSELOR_ID", ID), ("COUNSELOR_NAME", NAME),
        ("HOMEROOM", CODE), ("HOMEROOM_TEACHER", NAME), ("SHARED_ENROLLMENT_CODE", CODE),
        ("SPEC_ED_STATUS_CODE", CODE), ("SPEC_ED_STATUS", NAME), ("SPEC_ED", FLAG),
        ("HOME_LANGUAGE", NAME), ("LUNCH_CODE", CODE), ("ENROLLMENT_STATUS", CODE),
        ("VICEPRINCIPAL_ID", ID), ("LOCKER", CODE), ("PREVIOUS_SCHOOL", NAME),
        ("PREVIOUS_GRADE_LEVEL", CODE), ("LEP_CODE", CODE), ("HOMELESS_CODE", FLAG),
        ("CASE_MANAGER", NAME), ("SPORTS_INELIGIBILITY_REASON", TEXT),
        ("ORIGINAL_ENTRY_IN_DISTRICT", DATE), ("ORIGINAL_ENTRY_SCHOOL_CODE", CODE),
        ("ORIGINAL_ENTRY_GRADE_LEVEL", CODE), ("HIGH_SCHOOL_ENTRY_DATE", DATE),
        ("PREVIOUS_DISTRICT_CODE", CODE), ("REGISTRATION_DATE", DATE),
        ("ORIGINAL_ENTRY_IN_SCHOOL", DATE), ("US_ENTRY_DATE", CODE), ("STUDENT_GROUP", NAME),
        ("PREVIOUS_STATE_SCHOOL_CODE", CODE), ("TEAM_CODE", CODE), ("HR_TEACHER_FIRST_LAST", NAME),
        ("MILITARY_EXCLUSION", FLAG), ("RETAINED", FLAG)]),
    ("DISTRICT_TEACHERS", [
        ("TEACHER_ID", ID), ("SCHOOL_YEAR", YEAR), ("TEACHER_LAST_NAME", NAME),
        ("TEACHER_FIRST_NAME", NAME), ("TEACHER_MIDDLE_NAME", NAME), ("TEACHER_NAME", NAME),
        ("PREFIX_CODE", CODE), ("SUFFIX_CODE", CODE), ("TEACHER_ADDRESS1", TEXT),
        ("TEACHER_ADDRESS2", TEXT), ("TEACHER_CITY", NAME), ("STATE_CODE", CODE),
        ("TEACHER_ZIPCODE", CODE), ("COUNTRY_CODE", CODE), ("TEACHER_HOME_PHONE", PHONE),
        ("HOME_PHONE_LISTED", FLAG), ("TEACHER_AREA_CODE", CODE),
        ("TEACHER_TELEPHONE_EXCHANGE", CODE), ("TEACHER_TELEPHONE_NUMBER", CODE),
        ("TEACHER_HOMEWORK_URL", TEXT), ("TEACHER_URL", TEXT), ("TEACHER_EMAIL", TEXT),
        ("TEACHER_VOICE_MAIL", CODE), ("COUNSELOR_ID", ID), ("COUNSELOR_NAME", NAME),
        ("TEACHER_CODE", CODE), ("RESOURCE_TEACHER", FLAG), ("CASE_MANAGER", FLAG),
        ("SPEC_ED_TEAM", CODE), ("IS_VICEPRINCIPAL", FLAG), ("SIGNATURE", NAME),
        ("IS_DISCIPLINARIAN", FLAG), ("IS_NURSE", FLAG), ("SIGNATURE_TITLE", NAME)]),
    ("SCHOOL_TEACHERS", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("TEACHER_ID", ID), ("ROOM_NUMBER", CODE),
        ("DEPARTMENT_CODE", CODE)]),
    ("CONTACT_NUMBERS", [
        ("STUDENT_ID", ID), ("SCHOOL_YEAR", YEAR), ("OBJECT_ID", ID),
        ("CONTACT_NUMBER_CODE", CODE), ("ADDRESS_TYPE_CODE", CODE), ("CONTACT_NAME", NAME),
        ("LAST_NAME", NAME), ("FIRST_NAME", NAME), ("CONTACT_NUMBER", PHONE),
        ("TELEPHONE_AREA_CODE", CODE), ("TELEPHONE_EXCHANGE", CODE), ("TELEPHONE_NUMBER", CODE),
        ("TELEPHONE_EXTENSION", CODE), ("NUMBER_RESTRICTION", CODE), ("EMAIL_ADDRESS", TEXT),
        ("EMERGENCY_BROADCAST", FLAG), ("CELL_PHONE_PROVIDER", NAME)]),
    ("ADDRESSES", [
        ("STUDENT_ID", ID), ("SCHOOL_YEAR", YEAR), ("ADDRESS_TYPE_CODE", CODE),
        ("ADDRESS_NAME", NAME), ("ADDRESS_STREET_NUMBER", CODE), ("ADDRESS_STREET_NAME", NAME),
        ("ADDRESS_APARTMENT_NUMBER", CODE), ("ADDRESS_APARTMENT_COMPLEX", NAME),
        ("ADDRESS_MAILING_LINE_1", TEXT), ("ADDRESS_MAILING_LINE_2", TEXT), ("ADDRESS_CITY", NAME),
        ("STATE_CODE", CODE), ("ADDRESS_ZIPCODE", CODE), ("RELATIONSHIP_CODE", CODE),
        ("STREET_MAP_CODE", CODE), ("RESIDENCY_CODE", CODE)]),
    ("SCHOOL_CURRICULUM", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("COURSE_CODE", CODE),
        ("COURSE_DESCRIPTION", TEXT), ("SHORT_DESCRIPTION", NAME), ("COURSE_CREDITS", NUM),
        ("DEPARTMENT_CODE", CODE), ("PRIMARY_SUBJECT_AREA_CODE", CODE),
        ("SECONDARY_SUBJECT_AREA_CODE", CODE), ("ADVANCED_PLACEMENT_COURSE", FLAG),
        ("HONORS_COURSE", FLAG), ("GRADED_COURSE", FLAG), ("ATTENDANCE_TAKEN", FLAG),
        ("SPECIAL_PROGRAM_DESC", NAME), ("SPECIAL_ED_COURSE", FLAG), ("COURSE_LEVEL", CODE),
        ("PRE_REQUISITES", TEXT)]),
    ("MASTER_CLASS_SCHEDULE", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("COURSE_CODE", CODE),
        ("COURSE_SECTION", CODE), ("SCHEDULE_DESCRIPTION", TEXT), ("SHORT_DESCRIPTION", NAME),
        ("COURSE_CREDITS", NUM), ("DEPARTMENT_CODE", CODE), ("CYCLE_CODE", CODE),
        ("TEAM_CODE", CODE), ("CYCLE_SET", CODE), ("HOMEROOM", FLAG), ("MAX_SEATS", SMALL)]),
    ("MASTER_CLASS_SUBSECTIONS", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("COURSE_CODE", CODE),
        ("COURSE_SECTION", CODE), ("SUBSECTION", CODE), ("SEMESTER", CODE), ("FROM_PERIOD", CODE),
        ("THRU_PERIOD", CODE), ("PRINT_PERIOD", CODE), ("MEETS_CYCLES", CODE),
        ("ROOM_NUMBER", CODE), ("SUBSECTION_DESCRIPTION", TEXT), ("TEACHER_ID", ID),
        ("ALTERNATE_BELL_CODE", CODE)]),
    ("STUDENT_SCHEDULE", [
        ("STUDENT_ID", ID), ("SCHOOL_YEAR", YEAR), ("CURRENT_SCHOOL", CODE), ("COURSE_CODE", CODE),
        ("COURSE_SECTION", CODE), ("COURSE_STATUS", CODE), ("COURSE_STATUS_DATE", DATE)]),
    ("STUDENT_GRADE_HISTORY", [
        ("STUDENT_ID", ID), ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("GRADE_LEVEL", CODE),
        ("COURSE_CODE", CODE), ("COURSE_SECTION", CODE), ("MARKING_PERIOD_CODE", CODE),
        ("UNWEIGHTED_NUMERIC_GRADE", GRADE), ("WEIGHTED_NUMERIC_GRADE", GRADE),
        ("ALPHA_GRADE", CODE), ("CUSTOM_GRADE", CODE)]),
    ("ATTENDANCE_CODES", [
        ("SCHOOL_YEAR", YEAR), ("ATTENDANCE_CODE", CODE), ("ATTENDANCE_CODE_DESCRIPTION", TEXT),
        ("ABBREVIATION", CODE), ("EXCUSED_ABSENCE", FLAG), ("UNEXCUSED_ABSENCE", FLAG),
        ("EXCUSED_TARDY", FLAG), ("UNEXCUSED_TARDY", FLAG), ("ATTENDANCE_VALUE", NUM)]),
    ("CLASS_ATTENDANCE_CODES", [
        ("SCHOOL_YEAR", YEAR), ("ATTENDANCE_CODE", CODE), ("ATTENDANCE_CODE_DESCRIPTION", TEXT),
        ("ABBREVIATION", CODE), ("EXCUSED_ABSENCE", FLAG), ("UNEXCUSED_ABSENCE", FLAG),
        ("EXCUSED_TARDY", FLAG), ("UNEXCUSED_TARDY", FLAG), ("ATTENDANCE_VALUE", NUM)]),
    ("SCHOOL_ATTENDANCE_CYCLES", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("ATTENDANCE_CYCLE_CODE", CODE),
        ("ATTENDANCE_CYCLE_DESCRIPTION", NAME), ("ATTENDANCE_CYCLE_START_DATE", DATE),
        ("ATTENDANCE_CYCLE_END_DATE", DATE), ("ATTENDANCE_CYCLE_SEQ", SMALL),
        ("ATTENDANCE_CYCLE_TYPE", NAME)]),
    ("CALENDAR", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("CALENDAR_DATE", DATE),
        ("CALENDAR_DESCRIPTION", TEXT), ("ATTENDANCE_TAKEN", FLAG), ("CYCLE_DAY", CODE),
        ("CYCLE_DAY2", CODE)]),
    ("CLASS_ATTENDANCE_DETAIL", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("STUDENT_ID", ID), ("ATTENDANCE_DATE", DATE),
        ("ATTENDANCE_CODE", CODE), ("ATTENDANCE_DAY", CODE), ("COURSE_CODE", CODE),
        ("COURSE_SECTION", CODE), ("ABSENCE", NUM), ("EXCUSED_ABSENCE", NUM),
        ("UNEXCUSED_ABSENCE", NUM), ("TARDY", NUM), ("EXCUSED_TARDY", NUM),
        ("UNEXCUSED_TARDY", NUM), ("LAST_UPDATED", STAMP), ("CREATED_ON", STAMP)]),
    ("ATTENDANCE_DAILIES2", [
        ("SCHOOL_CODE", CODE), ("SCHOOL_YEAR", YEAR), ("STUDENT_ID", ID), ("ATTENDANCE_DATE", DATE),
        ("ATTENDANCE_CODE", CODE), ("ATTENDANCE_AM_PM", CODE), ("DAY_ABSENT", NUM),
        ("DAY_EXCUSED_ABSENT", NUM), ("DAY_UNEXCUSED_ABSENT", NUM), ("DAY_TARDY", NUM),
        ("DAY_EXCUSED_TARDY", NUM), ("DAY_UNEXCUSED_TARDY", NUM), ("DO_NOT_CALL", SMALL),
        ("DAY_PRESENT", SMALL), ("LAST_UPDATED", STAMP), ("CREATED_ON", STAMP)]),
    ("BUS_STOPS", [
        ("SCHOOL_YEAR", YEAR), ("BUS_STOP_CODE", CODE), ("BUS_STOP_DESCRIPTION", TEXT)]),
    ("BUS_DESTINATIONS", [
        ("SCHOOL_YEAR", YEAR), ("BUS_DESTINATION_CODE", CODE),
        ("BUS_DESTINATION_DESCRIPTION", TEXT)]),
]

INDEXES = [
    ("STUDENTS", "SCHOOL_YEAR, CURRENT_SCHOOL, STUDENT_ID"),
    ("CONTACT_NUMBERS", "STUDENT_ID, SCHOOL_YEAR"),
    ("ADDRESSES", "STUDENT_ID, SCHOOL_YEAR"),
    ("STUDENT_SCHEDULE", "SCHOOL_YEAR, CURRENT_SCHOOL, STUDENT_ID"),
    ("STUDENT_GRADE_HISTORY", "SCHOOL_YEAR, SCHOOL_CODE, STUDENT_ID"),
    ("CLASS_ATTENDANCE_DETAIL", "SCHOOL_YEAR, SCHOOL_CODE, STUDENT_ID"),
    ("CLASS_ATTENDANCE_DETAIL", "LAST_UPDATED"),
    ("CLASS_ATTENDANCE_DETAIL", "CREATED_ON"),
    ("ATTENDANCE_DAILIES2", "SCHOOL_YEAR, SCHOOL_CODE, STUDENT_ID"),
    ("ATTENDANCE_DAILIES2", "LAST_UPDATED"),
    ("ATTENDANCE_DAILIES2", "CREATED_ON"),
]

# --- names and words -------------------------------------------------------

FIRST_F = ["Emma", "Olivia", "Ava", "Sophia", "Mia", "Zoë", "Chloé", "Łucja", "Maria", "Aaliyah",
           "Hannah", "Grace", "Siobhán", "Isabel", "Noor", "Mei", "Priya", "Ingrid", "Ana", "Renée"]
FIRST_M = ["Liam", "Noah", "Oliver", "Elijah", "James", "Michał", "José", "Søren", "Mateo", "Ethan",
           "Lucas", "Henry", "Omar", "Kenji", "Rafael", "Seán", "Björn", "David", "Tomás", "Arjun"]
MIDDLES = ["A", "B", "Marie", "Lee", "J", "Rose", "Ann", "", "", "Wyn", "Ève", "K", "", "Paul", "Mae"]
LASTS = ["Smith", "Johnson", "O'Brien", "García", "Nguyen", "Ångström", "Kowalczyk", "Müller",
         "Brown", "D'Angelo", "Williams", "Jones", "Martínez", "Wiśniewski", "Lee", "Patel",
         "Taylor", "Anderson", "MacDonald", "Dubois", "Núñez", "Thomas", "Jackson", "White",
         "Harris", "O'Neill", "Zielińska", "Moore", "Clark", "Lewis"]
STREETS = ["Maple Ave", "Oak St", "Pine Rd", "Cedar Ln", "Elm St", "Birch Way", "Lakeview Dr",
           "Main St", "Church Rd", "Mill Pond Rd", "King's Hwy", "Rue Émile", "Hillcrest Blvd"]
CITIES = [("Springfield", "IL", "627"), ("Coeur d'Alene", "ID", "838"), ("Española", "NM", "875"),
          ("Riverton", "WY", "825"), ("Lakewood", "CO", "802"), ("Fairview", "OR", "970")]
COMPLEXES = ["Maple Court", "Riverside Apartments", "The Willows", "Parkview Towers"]
PROVIDERS = ["Verizon", "AT&T", "T-Mobile", "US Cellular"]
LANGUAGES = ["English", "English", "English", "Spanish", "Polish", "Français", "Vietnamese",
             "Arabic"]
ETHNIC = [("White", "W"), ("Black or African American", "B"), ("Asian", "A"),
          ("American Indian or Alaska Native", "I"), ("Native Hawaiian/Pacific Islander", "P")]
SCHOOL_NAMES = ["Rurizur High School", "Maple Grove Middle School", "St. Mary's Elementary",
                "École Ångström Academy", "Lakeview High School", "Pine Ridge Middle School",
                "Cedar Elementary School", "Hillcrest Academy"]
# Grade levels by kind of school.
LEVELS = {"HS": ["09", "10", "11", "12"], "MS": ["06", "07", "08"],
          "ES": ["KG", "01", "02", "03", "04", "05"]}
KINDS = ["HS", "MS", "ES"]
# The first school's first students carry fixed awkward values (see README).
MIN_STUDENTS = 10

COURSES = {
    "HS": [("ENG101", "English 9", "ENG 9", "ENG", "1.0"),
           ("ENG201", "Shakespeare's Plays", "SHAKESP", "ENG", "0.5"),
           ("MAT110", "Algebra I", "ALG I", "MATH", "1.0"),
           ("MAT210", "Geometry\tHonors", "GEOM H", "MATH", "1.0"),
           ("SCI120", "Biology", "BIO", "SCI", "1.0"),
           ("SCI220", "Ångström Optics Lab", "OPTICS", "SCI", "0.5"),
           ("HIS130", "U.S. History", "US HIST", "SOC", "1.0"),
           ("LAN140", "Français I", "FRENCH 1", "LANG", "1.0"),
           ("ART150", "Studio Art", None, "ART", "0.5"),
           ("PE160", "Physical Education", "PE", "PE", "0.25")],
    "MS": [("ELA06", "English Language Arts", "ELA", "ENG", "1.0"),
           ("MTH06", "Mathematics", "MATH", "MATH", "1.0"),
           ("SCI06", "Earth Science", "EARTH SCI", "SCI", "1.0"),
           ("SOC06", "World Cultures", "WORLD", "SOC", "1.0"),
           ("MUS06", "Band & Chorus", "MUSIC", "ART", "0.5"),
           ("TEC06", "Technology\r\nEducation", "TECH", "CTE", "0.5")],
    "ES": [("RDG01", "Reading", "READ", "ENG", "1.0"),
           ("MTH01", "Math", "MATH", "MATH", "1.0"),
           ("SCI01", "Science Discovery", "SCI", "SCI", "0.5"),
           ("ART01", "Art", "ART", "ART", "0.5"),
           ("SPN01", "Español para niños", "SPANISH", "LANG", "0.5")],
}

ATT_CODES = [
    # code, description, abbreviation, exc abs, unexc abs, exc tardy, unexc tardy, value
    ("A", "Absent - Unexcused", "ABS", "N", "Y", "N", "N", "1"),
    ("E", "Absent - Excused (parent's note)", "EXC", "Y", "N", "N", "N", "1"),
    ("H", "Half Day Excused", "HALF", "Y", "N", "N", "N", "0.5"),
    ("M", "Medical", "MED", "yes", "N", "N", "N", "1"),
    ("S", "Suspension", "SUSP", "N", "1", "N", "N", "1"),
    ("T", "Tardy", "TAR", "N", "N", "N", "Y", "1"),
    ("TE", "Tardy - Excused", "TEX", "N", "N", "Y", "N", "1"),
    ("D", "Dismissed Early", "DIS", "X", "N", "N", "N", "0.25"),
    ("F", "Field Trip", "FT", "N", "N", "N", "N", "0"),
    ("R", "Religious Observance", None, "y", "", None, "0", "1"),
]
CLASS_ATT_CODES = [
    ("A", "Absent from class", "ABS", "N", "Y", "N", "N", "1"),
    ("E", "Excused from class", "EXC", "Y", "N", "N", "N", "1"),
    ("T", "Tardy to class", "TAR", "N", "N", "N", "Y", "1"),
    ("TE", "Tardy - Excused", "TEX", "N", "N", "Y", "N", "1"),
    ("C", "Class Cut", "CUT", "N", "Y", "N", "N", "1"),
    ("N", "Nurse's Office", "NRS", "Y", "N", "N", "N", "0.5"),
]


class Rng:
    """Thin wrapper over random.Random using only random(), which is stable across versions."""

    def __init__(self, seed_text):
        self.r = random.Random(seed_text)

    def f(self):
        return self.r.random()

    def below(self, n):
        return int(self.r.random() * n)

    def between(self, lo, hi):
        return lo + self.below(hi - lo + 1)

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, p):
        return self.r.random() < p


# --- COPY text format -------------------------------------------------------

def copy_value(v):
    if v is None:
        return "\\N"
    if isinstance(v, dt.datetime):
        return v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, dt.date):
        return v.strftime("%Y-%m-%d")
    s = str(v)
    return (s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


class Tables:
    def __init__(self):
        self.columns = {name: [c for c, _ in cols] for name, cols in SCHEMA}
        self.rows = {name: [] for name, _ in SCHEMA}

    def add(self, table, **values):
        cols = self.columns[table]
        unknown = [k for k in values if k not in cols]
        if unknown:
            raise KeyError("%s has no column %s" % (table, unknown))
        self.rows[table].append(tuple(values.get(c) for c in cols))


# --- the district -------------------------------------------------------------

def year_label(first):
    return "%d-%02d" % (first, (first + 1) % 100)


def first_weekday_on_or_after(d):
    while d.weekday() >= 5:
        d += dt.timedelta(days=1)
    return d


def school_days(start, end, holidays):
    days = []
    d = start
    while d <= end:
        if d.weekday() < 5 and d not in holidays:
            days.append(d)
        d += dt.timedelta(days=1)
    return days


def holidays_for(first):
    hol = {}
    # Thanksgiving: fourth Thursday of November, and the Friday after.
    d = dt.date(first, 11, 1)
    thursdays = [d + dt.timedelta(days=i) for i in range(30)
                 if (d + dt.timedelta(days=i)).weekday() == 3]
    hol[thursdays[3]] = "Thanksgiving"
    hol[thursdays[3] + dt.timedelta(days=1)] = "Thanksgiving Recess"
    d = dt.date(first, 12, 23)
    while d <= dt.date(first + 1, 1, 2):
        hol[d] = "Winter Break"
        d += dt.timedelta(days=1)
    d = dt.date(first + 1, 4, 14)
    for i in range(5):
        hol[d + dt.timedelta(days=i)] = "Spring Break"
    hol[dt.date(first, 10, 14)] = "Teacher's In-Service\tNo School"
    return hol


class Person:
    pass


def make_phone(rng, area):
    return area[:3] if area else "555", "%03d" % rng.between(200, 989), "%04d" % rng.below(10000)


def generate(args):
    t = Tables()
    years = [args.first_year + i for i in range(args.years)]
    labels = [year_label(y) for y in years]
    schools = []
    for si in range(args.schools):
        code = str(101 + si)
        base = SCHOOL_NAMES[si % len(SCHOOL_NAMES)]
        name = base if si < len(SCHOOL_NAMES) else "%s %d" % (base, si // len(SCHOOL_NAMES) + 1)
        schools.append((si, code, name, KINDS[si % len(KINDS)]))

    # District-wide reference data, one set per school year.
    for y, label in zip(years, labels):
        rng = Rng("%s:codes:%s" % (args.seed, label))
        for c in ATT_CODES:
            t.add("ATTENDANCE_CODES", SCHOOL_YEAR=label, ATTENDANCE_CODE=c[0],
                  ATTENDANCE_CODE_DESCRIPTION=c[1], ABBREVIATION=c[2], EXCUSED_ABSENCE=c[3],
                  UNEXCUSED_ABSENCE=c[4], EXCUSED_TARDY=c[5], UNEXCUSED_TARDY=c[6],
                  ATTENDANCE_VALUE=c[7])
        for c in CLASS_ATT_CODES:
            t.add("CLASS_ATTENDANCE_CODES", SCHOOL_YEAR=label, ATTENDANCE_CODE=c[0],
                  ATTENDANCE_CODE_DESCRIPTION=c[1], ABBREVIATION=c[2], EXCUSED_ABSENCE=c[3],
                  UNEXCUSED_ABSENCE=c[4], EXCUSED_TARDY=c[5], UNEXCUSED_TARDY=c[6],
                  ATTENDANCE_VALUE=c[7])
        for i in range(1, 6 + args.schools * 2):
            street = rng.pick(STREETS)
            t.add("BUS_STOPS", SCHOOL_YEAR=label, BUS_STOP_CODE="BS%03d" % i,
                  BUS_STOP_DESCRIPTION="%s & %s" % (street, rng.pick(STREETS)))
        for i, dest in enumerate(["Rurizur HS Loop", "Maple Grove Depot", "St. Mary's Circle",
                                  "Vocational Center"], start=1):
            t.add("BUS_DESTINATIONS", SCHOOL_YEAR=label, BUS_DESTINATION_CODE="BD%02d" % i,
                  BUS_DESTINATION_DESCRIPTION=dest)

    # The placeholder staff member that Rurizur uses for unstaffed sections.
    for label in labels:
        t.add("DISTRICT_TEACHERS", TEACHER_ID="BLNK", SCHOOL_YEAR=label, TEACHER_LAST_NAME="",
              TEACHER_FIRST_NAME="", TEACHER_NAME="", TEACHER_CODE="BLNK", COUNTRY_CODE="US")

    next_teacher = [1000]
    next_student = [100000]
    next_object = [5000000]
    summary = {"schools": [s[1] for s in schools], "years": labels}

    for si, code, sname, kind in schools:
        rng = Rng("%s:school:%d" % (args.seed, si))
        city, state, zip3 = CITIES[si % len(CITIES)]

        # Staff: teachers, two counsellors, a vice principal and a nurse.
        staff = []
        n_teachers = max(5, args.students // 10 + 3)

        def new_staff(role):
            p = Person()
            next_teacher[0] += 1
            p.id = "T%04d" % next_teacher[0]
            p.female = rng.chance(0.6)
            p.first = rng.pick(FIRST_F if p.female else FIRST_M)
            p.middle = rng.pick(MIDDLES)
            p.last = rng.pick(LASTS)
            p.role = role
            p.counselor_id = None
            p.name = "%s, %s%s" % (p.last, p.first, (" " + p.middle) if p.middle else "")
            p.stored_name = p.name
            p.alt_school = None
            p.names = {}  # school year -> TEACHER_NAME of that year
            staff.append(p)
            return p

        for _ in range(n_teachers):
            new_staff("teacher")
        counselors = [new_staff("counselor") for _ in range(2)]
        for i, c in enumerate(counselors):
            c.counselor_id = "C%s%s" % (code, "AB"[i])
        vp = new_staff("vp")
        nurse = new_staff("nurse")
        # Awkward staff rows: TEACHER_NAME blank with the parts filled, no last
        # name at all, and a name stored with trailing blanks.
        staff[0].stored_name = ""
        staff[1].last = ""
        staff[1].name = "Coach %s" % staff[1].first
        staff[1].stored_name = staff[1].name
        staff[2].stored_name = staff[2].name + "  "
        if si > 0:
            # A music teacher shared with the previous school.
            staff[-3].alt_school = str(100 + si)
        left_after_first = staff[3]
        renamed = staff[4]

        for yi, (y, label) in enumerate(zip(years, labels)):
            for p in staff:
                if yi > 0 and p is left_after_first:
                    continue
                last = p.last
                name = p.stored_name
                if yi > 0 and p is renamed:
                    last = "Kowalczyk-" + p.last
                    name = "%s, %s" % (last, p.first)
                p.names[label] = name
                area, exch, num = make_phone(rng, "555")
                t.add("DISTRICT_TEACHERS", TEACHER_ID=p.id, SCHOOL_YEAR=label,
                      TEACHER_LAST_NAME=last, TEACHER_FIRST_NAME=p.first,
                      TEACHER_MIDDLE_NAME=p.middle or None, TEACHER_NAME=name,
                      PREFIX_CODE="Ms." if p.female else "Mr.",
                      SUFFIX_CODE="Jr." if rng.chance(0.05) else None,
                      TEACHER_ADDRESS1="%d %s" % (rng.between(1, 999), rng.pick(STREETS)),
                      TEACHER_ADDRESS2="Unit %d" % rng.between(1, 20) if rng.chance(0.2) else None,
                      TEACHER_CITY=city, STATE_CODE=state,
                      TEACHER_ZIPCODE="%s%02d" % (zip3, rng.below(100)), COUNTRY_CODE="US",
                      TEACHER_HOME_PHONE="(%s) %s-%s" % (area, exch, num),
                      HOME_PHONE_LISTED=rng.pick(["Y", "N"]),
                      TEACHER_AREA_CODE=area if rng.chance(0.8) else None,
                      TEACHER_TELEPHONE_EXCHANGE=exch, TEACHER_TELEPHONE_NUMBER=num,
                      TEACHER_HOMEWORK_URL="https://hw.rurizur.example/%s" % p.id.lower(),
                      TEACHER_URL=None if rng.chance(0.5) else "https://rurizur.example/~%s" % p.id,
                      TEACHER_EMAIL="%s.%s@rurizur.example" % (
                          p.first.lower().encode("ascii", "ignore").decode(),
                          (last or "staff").lower().replace("'", "").encode("ascii", "ignore")
                          .decode()),
                      TEACHER_VOICE_MAIL="x%d" % rng.between(100, 999),
                      COUNSELOR_ID=p.counselor_id,
                      COUNSELOR_NAME=(p.first + " " + p.last) if p.counselor_id else None,
                      TEACHER_CODE=p.id[1:], RESOURCE_TEACHER="Y" if rng.chance(0.1) else "N",
                      CASE_MANAGER="Y" if rng.chance(0.1) else "N",
                      SPEC_ED_TEAM="SE%d" % rng.between(1, 3) if rng.chance(0.2) else None,
                      IS_VICEPRINCIPAL="Y" if p.role == "vp" else "N",
                      SIGNATURE=(p.first + " " + p.last).strip(),
                      IS_DISCIPLINARIAN="Y" if p.role == "vp" else "N",
                      IS_NURSE="Y" if p.role == "nurse" else "N",
                      SIGNATURE_TITLE={"vp": "Vice Principal", "nurse": "School Nurse",
                                       "counselor": "Guidance Counselor"}.get(p.role, "Teacher"))
                t.add("SCHOOL_TEACHERS", SCHOOL_CODE=code, SCHOOL_YEAR=label, TEACHER_ID=p.id,
                      ROOM_NUMBER=str(100 + rng.below(60)), DEPARTMENT_CODE=None)
                if p.alt_school:
                    t.add("SCHOOL_TEACHERS", SCHOOL_CODE=p.alt_school, SCHOOL_YEAR=label,
                          TEACHER_ID=p.id, ROOM_NUMBER="MUS", DEPARTMENT_CODE="ART")
            t.add("SCHOOL_TEACHERS", SCHOOL_CODE=code, SCHOOL_YEAR=label, TEACHER_ID="BLNK")
            if si == 0:
                # Listed at the school but missing from the district file.
                t.add("SCHOOL_TEACHERS", SCHOOL_CODE=code, SCHOOL_YEAR=label, TEACHER_ID="T9999")

        all_teachers = [p for p in staff if p.role == "teacher"]
        teachers = all_teachers

        # Students: a roster per year; most continue, the top grade leaves.
        levels = LEVELS[kind]
        roster = []

        def new_student(level_index, first_year):
            s = Person()
            next_student[0] += 1
            s.id = str(next_student[0])
            s.female = rng.chance(0.5)
            s.first = rng.pick(FIRST_F if s.female else FIRST_M)
            s.middle = rng.pick(MIDDLES)
            s.last = rng.pick(LASTS)
            s.suffix = rng.pick(["Jr.", "III", "Sr."]) if rng.chance(0.04) else None
            s.nick = None
            s.level0 = level_index - (first_year - years[0])
            s.entered = first_year
            s.state_id = "%010d" % (rng.below(10 ** 9) + 10 ** 9)
            age = 5 + (level_index if levels[0] == "KG" else int(levels[level_index]))
            s.birth = dt.date(first_year - age - 1, 9, 1) + dt.timedelta(days=rng.below(365))
            s.eth = rng.below(len(ETHNIC))
            s.hisp = rng.chance(0.2)
            s.lang = rng.pick(LANGUAGES)
            s.lunch = rng.pick(["F", "R", "P", "P", "P"])
            s.counselor = rng.pick(counselors)
            s.homeroom_teacher = rng.pick(teachers)
            s.address = (str(rng.between(1, 9999)), rng.pick(STREETS))
            s.apartment = ("%d%s" % (rng.between(1, 12), rng.pick("ABCD")),
                           rng.pick(COMPLEXES)) if rng.chance(0.25) else None
            s.phone = make_phone(rng, "555")
            s.parent_last = s.last if rng.chance(0.8) else rng.pick(LASTS)
            s.mother = rng.pick(FIRST_F)
            s.father = rng.pick(FIRST_M)
            s.other_parent = rng.chance(0.25)
            s.withdraw_year = None
            s.quirk = None
            s.object_base = next_object[0]
            next_object[0] += 10
            return s

        for _ in range(args.students):
            roster.append(new_student(rng.below(len(levels)), years[0]))

        # Name quirks the bridge must cope with, on fixed students of the first school.
        if si == 0:
            roster[0].first, roster[0].last, roster[0].middle = "Zoë", "O'Brien", "Ångström"
            roster[0].nick = "Zo 🐝"
            roster[1].first, roster[1].last, roster[1].middle = "Michał", "Wiśniewski", "Łukasz"
            roster[2].quirk = "only_student_name"
            roster[3].quirk = "all_blank"
            roster[4].quirk = "no_first_name"
            roster[5].first = "  Renée  "
            roster[6].last = "Van\tDyke"
            roster[7].quirk = "active_other_case"

        students_by_year = []
        for yi, (y, label) in enumerate(zip(years, labels)):
            if yi > 0:
                kept = []
                for s in roster:
                    level = s.level0 + (y - years[0])
                    if s.withdraw_year is not None or level >= len(levels):
                        continue
                    if rng.chance(0.07):
                        continue  # moved away over the summer
                    kept.append(s)
                roster = kept
                while len(roster) < args.students:
                    roster.append(new_student(0 if rng.chance(0.7) else rng.below(len(levels)), y))
            students_by_year.append(list(roster))
            for s in roster:
                # At least one withdrawal per school and year, whatever the scale.
                if (rng.chance(0.04) or s is roster[len(roster) // 2]) and s.withdraw_year is None:
                    s.withdraw_year = y

        # Calendar, cycles, courses and sections per year.
        for yi, (y, label) in enumerate(zip(years, labels)):
            # Only the teachers on staff this year teach and keep homerooms.
            teachers = [p for p in all_teachers if label in p.names]
            start = first_weekday_on_or_after(dt.date(y, 9, 1) + dt.timedelta(days=si % 2))
            end = dt.date(y + 1, 6, 15)
            while end.weekday() >= 5:
                end -= dt.timedelta(days=1)
            hol = holidays_for(y)
            days = school_days(start, end, hol)
            t.add("SCHOOLS", SCHOOL_CODE=code, SCHOOL_NAME=sname, SCHOOL_YEAR=label,
                  SCHOOL_START_DATE=start, SCHOOL_END_DATE=end,
                  PRINCIPAL_NAME="%s %s" % (rng.pick(FIRST_F), rng.pick(LASTS)),
                  SCHOOL_PHONE="555-%03d-%04d" % (rng.between(200, 999), rng.below(10000)),
                  SCHOOL_TYPE=kind)
            cycle_day = {}
            d = start
            n = 0
            while d <= end:
                if d.weekday() < 5:
                    if d in hol:
                        t.add("CALENDAR", SCHOOL_CODE=code, SCHOOL_YEAR=label, CALENDAR_DATE=d,
                              CALENDAR_DESCRIPTION=hol[d], ATTENDANCE_TAKEN="N")
                    else:
                        cd = str(n % 6 + 1)
                        cycle_day[d] = cd
                        desc = None
                        if n == 0:
                            desc = "First Day of School"
                        elif d.month == 10 and d.day in (20, 21):
                            desc = "Parent Conferences\r\nEarly Dismissal"
                        t.add("CALENDAR", SCHOOL_CODE=code, SCHOOL_YEAR=label, CALENDAR_DATE=d,
                              CALENDAR_DESCRIPTION=desc, ATTENDANCE_TAKEN="Y", CYCLE_DAY=cd,
                              CYCLE_DAY2="AB"[n % 2])
                        n += 1
                d += dt.timedelta(days=1)

            mid = days[len(days) // 2]
            q = [days[0], days[len(days) // 4], mid, days[3 * len(days) // 4], days[-1]]
            cycles = [
                ("FY", "Full Year", days[0], days[-1], 1, "Year"),
                ("S1", "Semester 1", days[0], mid - dt.timedelta(days=1), 2, "Semester"),
                ("S2", "Semester 2", mid, days[-1], 3, "Semester"),
                ("Q1", "Quarter 1", q[0], q[1] - dt.timedelta(days=1), 4, "Marking Period"),
                ("Q2", "Quarter 2", q[1], q[2] - dt.timedelta(days=1), 5, "Marking Period"),
                ("Q3", "Quarter 3", q[2], q[3] - dt.timedelta(days=1), 6, "Marking Period"),
                ("Q4", "Quarter 4", q[3], q[4], 7, "MARKING PERIOD"),
                ("E1", "Midterm Exam", mid - dt.timedelta(days=7), mid - dt.timedelta(days=1), 8,
                 "Exam"),
                ("E2", "Final Exam", days[-6], days[-1], 9, "Exam"),
                ("SUM", "Summer Session", end + dt.timedelta(days=14), None, 10, "Session"),
            ]
            for c in cycles:
                t.add("SCHOOL_ATTENDANCE_CYCLES", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                      ATTENDANCE_CYCLE_CODE=c[0], ATTENDANCE_CYCLE_DESCRIPTION=c[1],
                      ATTENDANCE_CYCLE_START_DATE=c[2], ATTENDANCE_CYCLE_END_DATE=c[3],
                      ATTENDANCE_CYCLE_SEQ=c[4], ATTENDANCE_CYCLE_TYPE=c[5])

            # Courses and their sections. Each course gets enough sections for
            # about 25 students each; the homeroom course has one per teacher.
            sections = {}  # course code -> list of (section, cycle, period, teacher)
            n_sections = max(1, (args.students + 24) // 25)
            course_list = COURSES[kind]
            for ci, (ccode, desc, short, dept, credits) in enumerate(course_list):
                honors = "Honors" in desc
                t.add("SCHOOL_CURRICULUM", SCHOOL_CODE=code, SCHOOL_YEAR=label, COURSE_CODE=ccode,
                      COURSE_DESCRIPTION=desc, SHORT_DESCRIPTION=short, COURSE_CREDITS=credits,
                      DEPARTMENT_CODE=dept, PRIMARY_SUBJECT_AREA_CODE=dept,
                      SECONDARY_SUBJECT_AREA_CODE="STEM" if dept in ("MATH", "SCI") else None,
                      ADVANCED_PLACEMENT_COURSE="N", HONORS_COURSE="Y" if honors else "N",
                      GRADED_COURSE="1", ATTENDANCE_TAKEN="Y" if ci % 5 else "yes",
                      SPECIAL_PROGRAM_DESC="Gifted & Talented" if honors else None,
                      SPECIAL_ED_COURSE="N", COURSE_LEVEL="H" if honors else "R",
                      PRE_REQUISITES=course_list[ci - 1][0] if ci % 2 and ci > 0 else None)
                cycle = "FY" if credits in ("1.0", "0.25") else ("S1" if ci % 2 else "S2")
                sections[ccode] = []
                for k in range(n_sections):
                    sec = "%02d" % (k + 1)
                    period = str((ci + k) % 8 + 1)
                    teacher = teachers[(ci + k) % len(teachers)]
                    sections[ccode].append((sec, cycle, period, teacher))
                    t.add("MASTER_CLASS_SCHEDULE", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                          COURSE_CODE=ccode, COURSE_SECTION=sec,
                          SCHEDULE_DESCRIPTION="%s - Sec %s" % (desc, sec), SHORT_DESCRIPTION=short,
                          COURSE_CREDITS=credits, DEPARTMENT_CODE=dept, CYCLE_CODE=cycle,
                          TEAM_CODE="T%d" % (k % 3 + 1) if kind == "MS" else None,
                          CYCLE_SET="ABCDEF", HOMEROOM="N", MAX_SEATS=28)
                    lab = ccode.startswith("SCI") and k == 0
                    t.add("MASTER_CLASS_SUBSECTIONS", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                          COURSE_CODE=ccode, COURSE_SECTION=sec, SUBSECTION="1", SEMESTER=cycle,
                          FROM_PERIOD=period, THRU_PERIOD=period, PRINT_PERIOD=period,
                          MEETS_CYCLES="ACE" if lab else "ABCDEF",
                          ROOM_NUMBER=str(100 + (ci * 7 + k) % 60),
                          SUBSECTION_DESCRIPTION="Lecture" if lab else None,
                          TEACHER_ID=teacher.id if (ci + k) % 9 else "BLNK",
                          ALTERNATE_BELL_CODE="LATE" if period == "8" else None)
                    if lab:
                        nxt = str(int(period) % 8 + 1)
                        t.add("MASTER_CLASS_SUBSECTIONS", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                              COURSE_CODE=ccode, COURSE_SECTION=sec, SUBSECTION="2",
                              SEMESTER=cycle, FROM_PERIOD=period, THRU_PERIOD=nxt,
                              PRINT_PERIOD="%s-%s" % (period, nxt), MEETS_CYCLES="BDF",
                              ROOM_NUMBER="LAB", SUBSECTION_DESCRIPTION="Lab, double period",
                              TEACHER_ID=teacher.id, ALTERNATE_BELL_CODE=None)
            hr_sections = []
            for k, teacher in enumerate(teachers):
                sec = "%02d" % (k + 1)
                hr_sections.append((sec, teacher))
                t.add("MASTER_CLASS_SCHEDULE", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                      COURSE_CODE="HR", COURSE_SECTION=sec, SCHEDULE_DESCRIPTION="Homeroom",
                      SHORT_DESCRIPTION="HR", COURSE_CREDITS="0", DEPARTMENT_CODE="ADM",
                      CYCLE_CODE="FY", CYCLE_SET="ABCDEF", HOMEROOM="Y", MAX_SEATS=30)
                t.add("MASTER_CLASS_SUBSECTIONS", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                      COURSE_CODE="HR", COURSE_SECTION=sec, SUBSECTION="1", SEMESTER="FY",
                      FROM_PERIOD="0", THRU_PERIOD="0", PRINT_PERIOD="HR", MEETS_CYCLES="ABCDEF",
                      ROOM_NUMBER=str(200 + k), TEACHER_ID=teacher.id)
            # A summer section nobody takes: its term must stay out of the terms.
            t.add("MASTER_CLASS_SCHEDULE", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                  COURSE_CODE=course_list[0][0], COURSE_SECTION="S9",
                  SCHEDULE_DESCRIPTION="Summer Bridge", SHORT_DESCRIPTION="SUMMER",
                  COURSE_CREDITS="0.5", DEPARTMENT_CODE=course_list[0][3], CYCLE_CODE="SUM",
                  CYCLE_SET="ABCDEF", HOMEROOM="N", MAX_SEATS=15)
            t.add("MASTER_CLASS_SUBSECTIONS", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                  COURSE_CODE=course_list[0][0], COURSE_SECTION="S9", SUBSECTION="1",
                  SEMESTER="SUM", FROM_PERIOD="1", THRU_PERIOD="4", PRINT_PERIOD="1-4",
                  MEETS_CYCLES="ABCDEF", ROOM_NUMBER="101", TEACHER_ID="BLNK")

            # Students of this year.
            for s in students_by_year[yi]:
                level_index = s.level0 + (y - years[0])
                level = levels[level_index]
                entry = start if s.entered < y or rng.chance(0.9) else rng.pick(days[:60])
                withdrawn = s.withdraw_year == y
                wdate = rng.pick(days[len(days) // 3:]) if withdrawn else None
                last_day = wdate or end
                grad_year = y + 1 + (len(levels) - 1 - level_index)
                first, middle, last = s.first, s.middle, s.last
                student_name = "%s, %s%s" % (last.strip(), first.strip(),
                                             (" " + middle) if middle else "")
                if s.quirk == "only_student_name":
                    first, middle, last = None, None, None
                    student_name = "Smith-Jones, Pat"
                elif s.quirk == "all_blank":
                    first, middle, last, student_name = "", "", "", "  "
                elif s.quirk == "no_first_name":
                    first = ""
                status = "INACTIVE" if withdrawn else "ACTIVE"
                if s.quirk == "active_other_case":
                    status = "Active"
                if s.homeroom_teacher not in teachers:
                    s.homeroom_teacher = teachers[int(s.id) % len(teachers)]
                hr_sec, hr_teacher = hr_sections[teachers.index(s.homeroom_teacher)]
                hr_name = hr_teacher.names[label].strip() or None
                if s.quirk == "active_other_case":
                    hr_name = "Nobody, Known"
                t.add("STUDENTS", STUDENT_ID=s.id, SCHOOL_YEAR=label, CURRENT_SCHOOL=code,
                      CURRENT_ENTRY_DATE=entry, CURRENT_WITHDRAWAL_DATE=wdate,
                      STATE_ID_NUMBER=s.state_id, LAST_NAME=last, FIRST_NAME=first,
                      MIDDLE_NAME=middle if middle else None, STUDENT_NAME=student_name,
                      SUFFIX=s.suffix, NICKNAME=s.nick,
                      DATE_OF_BIRTH=None if s.quirk == "no_first_name" else s.birth,
                      GENDER="Female" if s.female else "Male", GENDER_CODE="F" if s.female else "M",
                      ETHNICITY_PRIMARY=ETHNIC[s.eth][0], ETHNICITY_PRIMARY_CODE=ETHNIC[s.eth][1],
                      ETHNICITY_SECONDARY=ETHNIC[(s.eth + 1) % 5][0] if s.eth == 2 else None,
                      ETHNICITY_SECONDARY_CODE=ETHNIC[(s.eth + 1) % 5][1] if s.eth == 2 else None,
                      ETHNICITY_HISPANIC="Yes" if s.hisp else "No",
                      ETHNICITY_HISPANIC_CODE="Y" if s.hisp else "N", GRADE_LEVEL=level,
                      CURRICULUM="COLLEGE PREP" if kind == "HS" and rng.chance(0.5) else "GEN",
                      YEAR_OF_GRADUATION=str(grad_year),
                      DATE_OF_GRADUATION=dt.date(grad_year, 6, 12) if kind == "HS" else None,
                      CLASS_OF=str(grad_year), SESSION_CODE="D",
                      COUNSELOR_ID=s.counselor.counselor_id,
                      COUNSELOR_NAME=s.counselor.first + " " + s.counselor.last,
                      HOMEROOM=str(200 + teachers.index(s.homeroom_teacher)),
                      HOMEROOM_TEACHER=hr_name,
                      SHARED_ENROLLMENT_CODE="SE" if rng.chance(0.03) else None,
                      SPEC_ED_STATUS_CODE="Y" if rng.chance(0.12) else "N",
                      SPEC_ED_STATUS="IEP - Resource Room" if rng.chance(0.1) else None,
                      SPEC_ED="Y" if rng.chance(0.1) else None, HOME_LANGUAGE=s.lang,
                      LUNCH_CODE=s.lunch, ENROLLMENT_STATUS=status, VICEPRINCIPAL_ID=vp.id,
                      LOCKER="%s-%03d" % (code, rng.below(1000)),
                      PREVIOUS_SCHOOL="Sunnyside School" if rng.chance(0.2) else None,
                      PREVIOUS_GRADE_LEVEL=levels[level_index - 1] if level_index > 0 else None,
                      LEP_CODE="LEP" if s.lang != "English" and rng.chance(0.5) else None,
                      HOMELESS_CODE=rng.pick(["N", "N", "N", "Y", "1", None]),
                      CASE_MANAGER=nurse.first + " " + nurse.last if rng.chance(0.05) else None,
                      SPORTS_INELIGIBILITY_REASON="Grades below 2.0\nRe-check at Q2"
                      if rng.chance(0.03) else None,
                      ORIGINAL_ENTRY_IN_DISTRICT=dt.date(s.entered, 9, 2),
                      ORIGINAL_ENTRY_SCHOOL_CODE=code,
                      ORIGINAL_ENTRY_GRADE_LEVEL=levels[max(0, s.level0 + s.entered - years[0])],
                      HIGH_SCHOOL_ENTRY_DATE=dt.date(y - level_index, 9, 2) if kind == "HS" else None,
                      PREVIOUS_DISTRICT_CODE="D%03d" % rng.below(200) if rng.chance(0.1) else None,
                      REGISTRATION_DATE=dt.date(s.entered, 8, 15),
                      ORIGINAL_ENTRY_IN_SCHOOL=dt.date(s.entered, 9, 2),
                      US_ENTRY_DATE="%02d/%d" % (rng.between(1, 12), s.birth.year + 3)
                      if s.lang != "English" else None,
                      STUDENT_GROUP=rng.pick(["Red", "Blue", "Green", None]),
                      PREVIOUS_STATE_SCHOOL_CODE=None, TEAM_CODE="T%d" % rng.between(1, 3)
                      if kind == "MS" else None,
                      HR_TEACHER_FIRST_LAST=(hr_teacher.first + " " + hr_teacher.last).strip(),
                      MILITARY_EXCLUSION=rng.pick(["N", "Y", "X", None]) if kind == "HS" else None,
                      RETAINED="Y" if rng.chance(0.02) else "N")

                # Contacts and addresses.
                ob = s.object_base
                area, exch, num = s.phone
                home_name = "%s %s" % (s.mother, s.parent_last)
                contacts = [("Home", "LR", s.mother, s.parent_last, (area, exch, num), "MOTHER")]
                if s.other_parent:
                    contacts.append(("OTHPAR", "AL", s.father, rng.pick(LASTS),
                                     make_phone(rng, "555"), rng.pick(["FATHER", "Step-Father"])))
                contacts.append(("EMERG", "EM", rng.pick(FIRST_F + FIRST_M), rng.pick(LASTS),
                                 make_phone(rng, "555"), rng.pick(["GRANDMA", "Aunt", "Mother's"])))
                if rng.chance(0.5):
                    contacts.append(("DO", None, "Dr. " + rng.pick(FIRST_M), rng.pick(LASTS),
                                     make_phone(rng, "555"), "Dr."))
                if rng.chance(0.1):
                    contacts.append(("HOSP", None, "Mercy General", None, make_phone(rng, "555"),
                                     None))
                if rng.chance(0.1):
                    contacts.append(("WORK", None, home_name, s.parent_last,
                                     make_phone(rng, "555"), None))
                for k, (kindc, atype, cfirst, clast, ph, rel) in enumerate(contacts):
                    a, e, nmb = ph
                    ext = None
                    contact_number = "(%s) %s-%s" % (a, e, nmb)
                    if kindc == "DO" and rng.chance(0.5):
                        ext = str(rng.between(10, 99))
                        contact_number += " ext " + ext
                    if kindc == "WORK":
                        e = None
                        contact_number = rng.pick(["+44 20 7946 0958", "555.867.5309"])
                    if kindc == "EMERG" and rng.chance(0.1):
                        nmb = nmb.lstrip("0")[:2] or "7"
                    cname = ("%s %s" % (cfirst, clast)) if clast else cfirst
                    t.add("CONTACT_NUMBERS", STUDENT_ID=s.id, SCHOOL_YEAR=label,
                          OBJECT_ID=str(ob + k), CONTACT_NUMBER_CODE=kindc, ADDRESS_TYPE_CODE=atype,
                          CONTACT_NAME=cname, LAST_NAME=clast, FIRST_NAME=cfirst,
                          CONTACT_NUMBER=contact_number, TELEPHONE_AREA_CODE=a,
                          TELEPHONE_EXCHANGE=e, TELEPHONE_NUMBER=nmb, TELEPHONE_EXTENSION=ext,
                          NUMBER_RESTRICTION="UNLISTED" if rng.chance(0.05) else None,
                          EMAIL_ADDRESS="%s.%s@mail.example" % (
                              cfirst.lower().encode("ascii", "ignore").decode().replace(" ", ""),
                              (clast or "x").lower().replace("'", "").encode("ascii", "ignore")
                              .decode()) if kindc in ("Home", "OTHPAR") else None,
                          EMERGENCY_BROADCAST="Y" if kindc in ("Home", "OTHPAR") else "N",
                          CELL_PHONE_PROVIDER=rng.pick(PROVIDERS) if rng.chance(0.4) else None)
                    if atype is None:
                        continue
                    num_, street = s.address
                    apt = s.apartment
                    if atype != "LR":
                        num_, street = str(rng.between(1, 9999)), rng.pick(STREETS)
                        apt = None
                    mail1 = mail2 = None
                    if atype == "LR" and rng.chance(0.15):
                        mail1 = "PO Box %d" % rng.between(1, 999)
                        mail2 = "Attn: %s\r\nRear entrance" % home_name if rng.chance(0.3) else None
                    rows = 2 if (si == 0 and s is students_by_year[yi][9] and atype == "LR") else 1
                    for r in range(rows):
                        t.add("ADDRESSES", STUDENT_ID=s.id, SCHOOL_YEAR=label,
                              ADDRESS_TYPE_CODE=atype,
                              ADDRESS_NAME="The %s Family" % (clast or s.last),
                              ADDRESS_STREET_NUMBER=num_ if r == 0 else str(int(num_) + 2),
                              ADDRESS_STREET_NAME=street,
                              ADDRESS_APARTMENT_NUMBER=apt[0] if apt else None,
                              ADDRESS_APARTMENT_COMPLEX=apt[1] if apt else
                              (rng.pick(COMPLEXES) if rng.chance(0.05) else None),
                              ADDRESS_MAILING_LINE_1=mail1, ADDRESS_MAILING_LINE_2=mail2,
                              ADDRESS_CITY=city, STATE_CODE=state,
                              ADDRESS_ZIPCODE="%s%02d" % (zip3, rng.below(100)) +
                              ("-%04d" % rng.below(10000) if rng.chance(0.3) else ""),
                              RELATIONSHIP_CODE=rel, STREET_MAP_CODE="%s-%d" % (
                                  rng.pick("ABCDEFGH"), rng.between(1, 40)),
                              RESIDENCY_CODE="R" if atype == "LR" else None)

                # Schedule: homeroom plus one section of every course (elementary
                # students skip languages half the time).
                picked = [("HR", hr_sec, "FY", "0", hr_teacher)]
                for ccode, _, _, _, _ in course_list:
                    if kind == "ES" and ccode.startswith("SPN") and rng.chance(0.5):
                        continue
                    sec, cycle, period, teacher = rng.pick(sections[ccode])
                    picked.append((ccode, sec, cycle, period, teacher))
                active = []
                for ccode, sec, cycle, period, teacher in picked:
                    status = "ACTIVE"
                    sdate = entry
                    if ccode != "HR" and rng.chance(0.04):
                        status = "DROPPED"
                        sdate = rng.pick(days[10:60])
                    elif ccode != "HR" and rng.chance(0.01):
                        status = "Active"
                    if status == "ACTIVE":
                        active.append((ccode, sec, cycle, period))
                    t.add("STUDENT_SCHEDULE", STUDENT_ID=s.id, SCHOOL_YEAR=label,
                          CURRENT_SCHOOL=code, COURSE_CODE=ccode, COURSE_SECTION=sec,
                          COURSE_STATUS=status, COURSE_STATUS_DATE=sdate)

                # Grade history for graded courses.
                honors_courses = [c[0] for c in course_list if "Honors" in c[1]]
                for ccode, sec, cycle, period in active:
                    if ccode == "HR":
                        continue
                    mps = {"FY": ["Q1", "Q2", "E1", "Q3", "Q4", "E2"], "S1": ["Q1", "Q2", "E1"],
                           "S2": ["Q3", "Q4", "E2"]}[cycle]
                    if kind == "HS" and cycle == "FY":
                        mps = mps + ["FIN"]
                    base = 60 + rng.below(38)
                    for mp in mps:
                        if withdrawn and mp in ("Q4", "E2", "FIN"):
                            continue
                        g = min(100.0, max(40.0, base + rng.between(-8, 8) + rng.f()))
                        weighted = g * (1.05 if ccode in honors_courses else 1.0)
                        alpha = ("A" if g >= 90 else "B" if g >= 80 else "C" if g >= 70
                                 else "D" if g >= 60 else "F")
                        missing = rng.chance(0.02)
                        t.add("STUDENT_GRADE_HISTORY", STUDENT_ID=s.id, SCHOOL_CODE=code,
                              SCHOOL_YEAR=label, GRADE_LEVEL=level, COURSE_CODE=ccode,
                              COURSE_SECTION=sec, MARKING_PERIOD_CODE=mp,
                              UNWEIGHTED_NUMERIC_GRADE=None if missing else "%.2f" % g,
                              WEIGHTED_NUMERIC_GRADE=None if missing else "%.2f" % min(
                                  999.99, weighted),
                              ALPHA_GRADE="I" if missing else alpha,
                              CUSTOM_GRADE="INC" if missing else (
                                  "P" if rng.chance(0.05) else None))

                # Attendance: daily marks and the class marks behind them.
                by_period = sorted(active, key=lambda a: int(a[3]))
                sem_days = days
                for d in sem_days:
                    if d < entry or d > last_day:
                        continue
                    # More marks keep the mix of kinds: the draw is scaled, not the kinds.
                    x = rng.f() / args.mark_rate
                    if x >= 0.085:
                        continue
                    if x < 0.035:
                        kindm, code_d = "full", rng.pick(["A", "E", "E", "M", "S", "R"])
                    elif x < 0.045:
                        kindm, code_d = "half", "H"
                    elif x < 0.07:
                        kindm, code_d = "tardy", rng.pick(["T", "T", "TE"])
                    elif x < 0.078:
                        kindm, code_d = "cut", "C"
                    elif x < 0.082:
                        kindm, code_d = "present", None
                    else:
                        kindm, code_d = "cleared", "-"
                    created = dt.datetime.combine(d, dt.time(7, 30)) + dt.timedelta(
                        minutes=rng.below(420))
                    updated = None
                    if rng.chance(0.2):
                        updated = created + dt.timedelta(days=rng.between(0, 12),
                                                         minutes=rng.below(600))
                    if rng.chance(0.03):
                        created = None  # migrated marks carry no creation stamp
                        updated = updated or dt.datetime.combine(d, dt.time(16, 5))
                    exc = code_d in ("E", "M", "H", "R")
                    if kindm in ("full", "half", "tardy", "present", "cleared"):
                        halves = ["AM", "PM"] if kindm == "full" else ["AM"]
                        if kindm == "half":
                            halves = [rng.pick(["AM", "PM"])]
                        for h in halves:
                            absent = "0.5" if kindm in ("full", "half") else "0"
                            tardy = "1" if kindm == "tardy" else "0"
                            t.add("ATTENDANCE_DAILIES2", SCHOOL_CODE=code, SCHOOL_YEAR=label,
                                  STUDENT_ID=s.id, ATTENDANCE_DATE=d, ATTENDANCE_CODE=code_d,
                                  ATTENDANCE_AM_PM=h, DAY_ABSENT=absent,
                                  DAY_EXCUSED_ABSENT=absent if exc else "0",
                                  DAY_UNEXCUSED_ABSENT="0" if exc else absent, DAY_TARDY=tardy,
                                  DAY_EXCUSED_TARDY=tardy if code_d == "TE" else "0",
                                  DAY_UNEXCUSED_TARDY=tardy if code_d == "T" else "0",
                                  DO_NOT_CALL=1 if exc or rng.chance(0.1) else 0,
                                  DAY_PRESENT=1 if kindm == "present" else (
                                      None if rng.chance(0.05) else 0),
                                  LAST_UPDATED=updated, CREATED_ON=created)
                    if kindm in ("present",):
                        continue
                    if kindm == "full":
                        marks = by_period
                    elif kindm == "half":
                        marks = by_period[: len(by_period) // 2 or 1]
                    else:
                        marks = [rng.pick(by_period[1:] or by_period)] if kindm == "cut" else \
                            by_period[:1]
                    ccode_d = {"A": "A", "S": "A", "E": "E", "M": "E", "R": "E", "H": "E",
                               "T": "T", "TE": "TE", "C": "C", "-": "-"}[code_d]
                    for ccode, sec, cycle, period in marks:
                        is_abs = ccode_d in ("A", "E", "C")
                        is_tar = ccode_d in ("T", "TE")
                        t.add("CLASS_ATTENDANCE_DETAIL",
                              SCHOOL_CODE="-" if rng.chance(0.01) else code, SCHOOL_YEAR=label,
                              STUDENT_ID=s.id, ATTENDANCE_DATE=d, ATTENDANCE_CODE=ccode_d,
                              ATTENDANCE_DAY=cycle_day.get(d), COURSE_CODE=ccode,
                              COURSE_SECTION=sec, ABSENCE="1" if is_abs else "0",
                              EXCUSED_ABSENCE="1" if ccode_d == "E" else "0",
                              UNEXCUSED_ABSENCE="1" if ccode_d in ("A", "C") else "0",
                              TARDY="1" if is_tar else "0",
                              EXCUSED_TARDY="1" if ccode_d == "TE" else "0",
                              UNEXCUSED_TARDY="1" if ccode_d == "T" else "0",
                              LAST_UPDATED=updated, CREATED_ON=created)
    return t, summary


# --- output -----------------------------------------------------------------

def write_sql(t, out):
    out.write("-- Sample Rurizur database, written by generate_rurizur.py. Do not edit.\n")
    out.write("SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n")
    out.write("BEGIN;\n")
    for name, cols in SCHEMA:
        out.write("\nCREATE TABLE %s (\n%s\n);\n" % (
            name, ",\n".join("    %s %s" % (c, ty) for c, ty in cols)))
    for name, cols in SCHEMA:
        out.write("\nCOPY %s (%s) FROM stdin;\n" % (name, ", ".join(c for c, _ in cols)))
        for row in t.rows[name]:
            out.write("\t".join(copy_value(v) for v in row))
            out.write("\n")
        out.write("\\.\n")
    out.write("\n")
    for i, (table, cols) in enumerate(INDEXES):
        out.write("CREATE INDEX %s_IX%d ON %s (%s);\n" % (table, i, table, cols))
    out.write("COMMIT;\nANALYZE;\n")


def write_summary(t, summary, out):
    out.write("schools=%s\n" % ",".join(summary["schools"]))
    out.write("years=%s\n" % ",".join(summary["years"]))
    for name, _ in SCHEMA:
        out.write("rows.%s=%d\n" % (name, len(t.rows[name])))


def main(argv):
    p = argparse.ArgumentParser(description="Write the sample Rurizur database as SQL.")
    p.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    p.add_argument("--schools", type=int, default=3, help="number of schools (default 3)")
    g = p.add_mutually_exclusive_group()
    g.add_argument("--students", type=int, default=None,
                   help="students per school and year (default 40)")
    g.add_argument("--total-students", type=int, default=None,
                   help="students per year across all schools (split evenly)")
    p.add_argument("--years", type=int, default=2, help="number of school years (default 2)")
    p.add_argument("--first-year", type=int, default=2024,
                   help="calendar year in which the first school year starts (default 2024)")
    p.add_argument("--mark-rate", type=float, default=1.0,
                   help="school days with an attendance mark, as a multiple of the usual 8.5%% "
                        "(default 1; at most 11)")
    p.add_argument("--out", default="-", help="SQL output file (default standard output)")
    p.add_argument("--summary", default=None, help="also write key=value row counts here")
    args = p.parse_args(argv)
    if args.total_students is not None:
        args.students = max(1, args.total_students // max(1, args.schools))
    elif args.students is None:
        args.students = 40
    if args.schools < 1 or args.years < 1:
        p.error("--schools and --years must be at least 1")
    if args.students < MIN_STUDENTS:
        p.error("at least %d students per school are needed for the fixed awkward rows"
                % MIN_STUDENTS)
    if not 0 < args.mark_rate <= 11:
        p.error("--mark-rate must be above 0 and at most 11")
    if not 1900 <= args.first_year <= 2200:
        p.error("--first-year must be a four-digit year")

    t, summary = generate(args)
    if args.out == "-":
        out = open(sys.stdout.fileno(), "w", encoding="utf-8", newline="\n", closefd=False)
    else:
        out = open(args.out, "w", encoding="utf-8", newline="\n")
    with out:
        write_sql(t, out)
    if args.summary:
        with open(args.summary, "w", encoding="utf-8", newline="\n") as f:
            write_summary(t, summary, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
