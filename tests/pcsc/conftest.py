from pcsc_bed.fixtures import pcsc_bed  # noqa: F401
