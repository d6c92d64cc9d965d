# The demo set: the models that ship ready-built in the model library (their
# includes in models/demo/, their names in infor.mod), the one whose files
# also make the start-up set demo.*, and the analysis time they are run with.
# The demo models' samples do not depend on Ta, and 10 ms gives round
# readouts; the amplitude-modulated tone is the clearest picture of a carrier
# and its two side lines in the spectrum.
set(QV_DEMO_MODELS pm_tone two_tone am_tone sinc sin2gate step cosine exp2a exp2b gauss)
set(QV_START_MODEL am_tone)
set(QV_DEMO_TA 10)
